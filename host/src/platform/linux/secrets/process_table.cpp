#include "platform/linux/secrets/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_set>

namespace glowdeck::platform {

namespace {

// How long the parents of other processes are trusted: within it a pid is
// not used again, so a known pid is still the same process.
constexpr auto kWholeTableAge = std::chrono::seconds(2);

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
  // After the name: state, parent, group, session, terminal.
  std::string_view rest = text.substr(close + 1);
  std::string_view fields[5];
  for (auto& field : fields) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const auto end = rest.find(' ');
    field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  long long terminal = 0;
  if (!parse_number(fields[1], stat.parent) || !parse_number(fields[4], terminal) ||
      terminal < 0) {
    return std::nullopt;
  }
  stat.terminal = static_cast<dev_t>(terminal);
  return stat;
}

ProcessTable::ProcessTable(std::filesystem::path proc) : proc_(std::move(proc)) {}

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

void ProcessTable::refresh() {
  const auto now = std::chrono::steady_clock::now();
  if (now - read_whole_at_ > kWholeTableAge) {
    known_.clear();
    read_whole_at_ = now;
  }
  DIR* dir = ::opendir(proc_.c_str());
  if (dir == nullptr) {
    known_.clear();
    return;
  }
  std::unordered_set<pid_t> present;
  present.reserve(known_.size() + 64);
  while (const dirent* entry = ::readdir(dir)) {
    const auto pid = pid_of_name(entry->d_name);
    if (!pid) continue;
    present.insert(*pid);
    if (known_.count(*pid) != 0) continue;
    if (auto stat = read_process_stat(*pid, proc_)) known_.emplace(*pid, *stat);
  }
  ::closedir(dir);
  std::erase_if(known_, [&](const auto& entry) { return present.count(entry.first) == 0; });
}

std::vector<dev_t> ProcessTable::descendant_terminals(pid_t root) {
  refresh();
  const auto own = read_process_stat(root, proc_);
  if (!own) return {};
  std::unordered_map<pid_t, std::vector<pid_t>> children;
  for (const auto& [pid, stat] : known_) children[stat.parent].push_back(pid);
  std::vector<dev_t> terminals;
  if (!add_descendant_terminals(root, own->terminal, terminals, children)) return terminals;
  std::vector<pid_t> servers;
  for (const auto& [pid, stat] : known_) {
    if (is_multiplexer_server(stat)) servers.push_back(pid);
  }
  for (const pid_t server : servers) add_descendant_terminals(server, 0, terminals, children);
  return terminals;
}

bool ProcessTable::add_descendant_terminals(
    pid_t root, dev_t except, std::vector<dev_t>& terminals,
    const std::unordered_map<pid_t, std::vector<pid_t>>& children) {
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
      const auto stat = read_process_stat(child, proc_);
      if (!stat) continue;  // gone since
      known_[child] = *stat;
      pending.push_back(child);
      multiplexed = multiplexed || is_multiplexer_client(*stat);
      if (stat->terminal != 0 && stat->terminal != except &&
          std::find(terminals.begin(), terminals.end(), stat->terminal) == terminals.end()) {
        terminals.push_back(stat->terminal);
      }
    }
  }
  return multiplexed;
}

}  // namespace glowdeck::platform
