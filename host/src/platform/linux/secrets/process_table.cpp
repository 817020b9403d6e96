#include "platform/linux/secrets/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_set>

namespace glowdeck::platform {

namespace {

// A new process takes its terminal (setsid, TIOCSCTTY) and its name (exec,
// prctl) right after it starts: until it has been read this long after its
// start it is read at every look.
constexpr unsigned long long kYoungSeconds = 2;

template <class T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// Terminal multiplexers: the name of a client, which runs in the terminal,
// and of its server, which runs detached and holds the panes' terminals.
struct Multiplexer {
  std::string_view client;
  std::string_view server;
};
constexpr Multiplexer kMultiplexers[] = {
    {"tmux: client", "tmux: server"},
    {"screen", "screen"},
};

bool is_multiplexer_client(const ProcessStat& stat) {
  for (const auto& multiplexer : kMultiplexers) {
    if (stat.name == multiplexer.client && stat.terminal != 0) return true;
  }
  return false;
}

bool is_multiplexer_server(const ProcessStat& stat) {
  for (const auto& multiplexer : kMultiplexers) {
    if (stat.name == multiplexer.server && stat.terminal == 0) return true;
  }
  return false;
}

std::optional<pid_t> pid_of_name(const char* name) {
  pid_t pid = 0;
  if (!parse_number(std::string_view(name), pid) || pid <= 0) return std::nullopt;
  return pid;
}

unsigned long long ticks_per_second() {
  static const long hz = ::sysconf(_SC_CLK_TCK);
  return hz > 0 ? static_cast<unsigned long long>(hz) : 100;
}

// The clock of the stat files' start times.
unsigned long long ticks_since_boot() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const unsigned long long hz = ticks_per_second();
  return static_cast<unsigned long long>(now.tv_sec) * hz +
         static_cast<unsigned long long>(now.tv_nsec) * hz / 1'000'000'000ULL;
}

// Whether `pid` was given out after `before` up to `after`: pids are given
// out in turn, starting again from the low ones past the largest.
bool given_out_between(pid_t before, pid_t after, pid_t pid) {
  if (before == after) return false;
  if (before < after) return pid > before && pid <= after;
  return pid > before || pid <= after;
}

std::optional<ProcessCounters> read_process_counters(const std::filesystem::path& proc) {
  const std::string path = (proc / "loadavg").string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[256];
  const ssize_t length = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (length <= 0) return std::nullopt;
  return parse_process_counters(std::string_view(buffer, static_cast<std::size_t>(length)));
}

}  // namespace

std::optional<ProcessStat> parse_process_stat(std::string_view text) {
  const auto open = text.find(" (");
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessStat stat;
  if (!parse_number(text.substr(0, open), stat.pid) || stat.pid <= 0) return std::nullopt;
  stat.name = std::string(text.substr(open + 2, close - open - 2));
  // After the name: state (field 3), parent, group, session, terminal (7),
  // and on to the start time (22).
  std::string_view rest = text.substr(close + 1);
  std::string_view fields[20];
  for (auto& field : fields) {
    const auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \n");
    field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  long long terminal = 0;
  if (!parse_number(fields[1], stat.parent) || !parse_number(fields[4], terminal) ||
      terminal < 0 || !parse_number(fields[19], stat.start_time)) {
    return std::nullopt;
  }
  stat.terminal = static_cast<dev_t>(terminal);
  return stat;
}

std::optional<ProcessStat> read_process_stat(pid_t pid, const std::filesystem::path& proc) {
  const std::string path = (proc / std::to_string(pid) / "stat").string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t length = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (length <= 0) return std::nullopt;
  return parse_process_stat(std::string_view(buffer, static_cast<std::size_t>(length)));
}

std::optional<ProcessCounters> parse_process_counters(std::string_view loadavg) {
  // "0.20 0.18 0.12 1/80 11206": three loads, running/threads, the last pid.
  std::string_view fields[5];
  for (auto& field : fields) {
    const auto start = loadavg.find_first_not_of(" \n");
    if (start == std::string_view::npos) return std::nullopt;
    loadavg.remove_prefix(start);
    const auto end = loadavg.find_first_of(" \n");
    field = loadavg.substr(0, end);
    loadavg.remove_prefix(end == std::string_view::npos ? loadavg.size() : end);
  }
  const auto slash = fields[3].find('/');
  ProcessCounters counters;
  if (slash == std::string_view::npos || !parse_number(fields[3].substr(slash + 1), counters.threads) ||
      !parse_number(fields[4], counters.last_pid)) {
    return std::nullopt;
  }
  return counters;
}

ProcessTable::ProcessTable(std::filesystem::path proc, int rereads_per_look)
    : proc_(std::move(proc)), rereads_per_look_(rereads_per_look) {}

void ProcessTable::remember(ProcessStat stat, unsigned long long now) {
  const pid_t pid = stat.pid;
  known_.insert_or_assign(pid, Entry{std::move(stat), now});
  round_.push_back(pid);
  changed_ = true;
}

bool ProcessTable::reread(pid_t pid, unsigned long long now) {
  auto stat = read_process_stat(pid, proc_);
  const auto found = known_.find(pid);
  if (!stat) {
    if (found != known_.end()) {
      known_.erase(found);
      changed_ = true;
    }
    return false;
  }
  if (found == known_.end()) {
    remember(std::move(*stat), now);
    return true;
  }
  ProcessStat& old = found->second.stat;
  // Another start time is another process that was given the same pid.
  if (old.start_time != stat->start_time || old.parent != stat->parent ||
      old.terminal != stat->terminal || old.name != stat->name) {
    changed_ = true;
  }
  found->second = Entry{std::move(*stat), now};
  return true;
}

void ProcessTable::refresh() {
  const auto now = ticks_since_boot();
  const auto counters = read_process_counters(proc_);
  const bool counted = counters && counters_;
  if (!counted || *counters != *counters_ || known_.empty()) {
    DIR* dir = ::opendir(proc_.c_str());
    if (dir == nullptr) {
      known_.clear();
      round_.clear();
      counters_.reset();
      changed_ = true;
      return;
    }
    std::unordered_set<pid_t> present;
    present.reserve(known_.size() + 64);
    while (const dirent* entry = ::readdir(dir)) {
      const auto pid = pid_of_name(entry->d_name);
      if (!pid) continue;
      present.insert(*pid);
      if (known_.count(*pid) == 0) {
        if (auto stat = read_process_stat(*pid, proc_)) remember(std::move(*stat), now);
      } else if (!counted || given_out_between(counters_->last_pid, counters->last_pid, *pid)) {
        reread(*pid, now);
      }
    }
    ::closedir(dir);
    if (std::erase_if(known_, [&](const auto& entry) { return present.count(entry.first) == 0; }) !=
        0) {
      changed_ = true;
    }
    // A process whose parent has gone, or whose parent started after it (the
    // pid is another's now), has been given another parent.
    std::vector<pid_t> orphans;
    for (const auto& [pid, entry] : known_) {
      if (entry.stat.parent == 0) continue;
      const auto parent = known_.find(entry.stat.parent);
      if (parent == known_.end() || parent->second.stat.start_time > entry.stat.start_time) {
        orphans.push_back(pid);
      }
    }
    for (const pid_t pid : orphans) reread(pid, now);
  }
  counters_ = counters;

  const unsigned long long young = kYoungSeconds * ticks_per_second();
  std::vector<pid_t> settling;
  for (const auto& [pid, entry] : known_) {
    if (entry.read_at < entry.stat.start_time + young) settling.push_back(pid);
  }
  for (const pid_t pid : settling) reread(pid, now);

  if (round_.size() > 2 * known_.size() + 64) {
    round_.clear();
    for (const auto& entry : known_) round_.push_back(entry.first);
  }
  for (int read = 0; read < rereads_per_look_ && !round_.empty();) {
    const pid_t pid = round_.front();
    round_.pop_front();
    if (known_.count(pid) == 0) continue;
    round_.push_back(pid);
    reread(pid, now);
    ++read;
  }
}

std::vector<dev_t> ProcessTable::descendant_terminals(pid_t root) {
  refresh();
  const auto own = read_process_stat(root, proc_);
  if (!own) return {};
  if (changed_ || !terminals_of_ || terminals_of_->pid != own->pid ||
      terminals_of_->start_time != own->start_time || terminals_of_->terminal != own->terminal) {
    collect_terminals(*own);
  }
  return terminals_;
}

void ProcessTable::collect_terminals(const ProcessStat& root) {
  changed_ = false;
  terminals_of_ = root;
  terminals_.clear();
  std::unordered_map<pid_t, std::vector<pid_t>> children;
  children.reserve(known_.size());
  for (const auto& [pid, entry] : known_) children[entry.stat.parent].push_back(pid);
  if (!add_descendant_terminals(root.pid, root.terminal, children)) return;
  for (const auto& [pid, entry] : known_) {
    if (is_multiplexer_server(entry.stat)) add_descendant_terminals(pid, 0, children);
  }
}

bool ProcessTable::add_descendant_terminals(
    pid_t root, dev_t except, const std::unordered_map<pid_t, std::vector<pid_t>>& children) {
  bool multiplexed = false;
  std::vector<pid_t> pending{root};
  std::unordered_set<pid_t> seen{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    const auto found = children.find(parent);
    if (found == children.end()) continue;
    for (const pid_t child : found->second) {
      if (!seen.insert(child).second) continue;
      const ProcessStat& stat = known_.at(child).stat;
      pending.push_back(child);
      multiplexed = multiplexed || is_multiplexer_client(stat);
      if (stat.terminal != 0 && stat.terminal != except &&
          std::find(terminals_.begin(), terminals_.end(), stat.terminal) == terminals_.end()) {
        terminals_.push_back(stat.terminal);
      }
    }
  }
  return multiplexed;
}

}  // namespace glowdeck::platform
