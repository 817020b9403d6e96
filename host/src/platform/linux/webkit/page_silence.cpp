#include "platform/linux/webkit/page_silence.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace glowdeck::platform {

namespace {

constexpr std::string_view kWebProcessName = "WebKitWebProces";

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<unsigned long long> parse_number(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fields after the command name, which may hold spaces and parentheses.
std::vector<std::string_view> fields_after_name(std::string_view stat) {
  std::vector<std::string_view> fields;
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return fields;
  std::string_view rest = stat.substr(close + 1);
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  return fields;
}

}  // namespace

SilenceVerdict judge_silence(std::chrono::steady_clock::duration unanswered,
                             std::optional<std::chrono::nanoseconds> cpu_used,
                             std::chrono::steady_clock::duration measured_over) {
  if (unanswered < kUnansweredLimit) return SilenceVerdict::Wait;
  if (!cpu_used || measured_over <= std::chrono::steady_clock::duration::zero() ||
      unanswered >= kRunawayLimit) {
    return SilenceVerdict::Hung;
  }
  return *cpu_used * 4000 >= measured_over ? SilenceVerdict::Slow : SilenceVerdict::Hung;
}

bool process_can_run(std::string_view stat) {
  const auto fields = fields_after_name(stat);
  if (fields.empty()) return false;
  const std::string_view state = fields[0];
  return state != "T" && state != "t" && state != "Z" && state != "X";
}

std::optional<std::chrono::nanoseconds> parse_schedstat_run_time(std::string_view schedstat) {
  // Time run, time waited to run (both ns), slices run.
  const auto end = schedstat.find(' ');
  if (end == std::string_view::npos) return std::nullopt;
  const auto ran = parse_number(schedstat.substr(0, end));
  if (!ran) return std::nullopt;
  return std::chrono::nanoseconds(static_cast<long long>(*ran));
}

std::vector<pid_t> child_processes_named(pid_t parent, std::string_view name,
                                         const std::filesystem::path& proc) {
  std::vector<pid_t> named;
  std::error_code error;
  const auto tasks = proc / std::to_string(parent) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const auto children = read_small_file(task.path() / "children");
    if (!children) continue;
    std::istringstream list(*children);
    pid_t child = 0;
    while (list >> child) {
      const auto stat = read_small_file(proc / std::to_string(child) / "stat");
      if (!stat) continue;
      const auto open = stat->find('(');
      const auto close = stat->rfind(')');
      if (open == std::string::npos || close == std::string::npos || close < open) continue;
      if (std::string_view(*stat).substr(open + 1, close - open - 1) == name) {
        named.push_back(child);
      }
    }
  }
  return named;
}

std::optional<std::chrono::nanoseconds> web_processes_cpu_time() {
  std::optional<std::chrono::nanoseconds> total;
  for (const pid_t pid : child_processes_named(getpid(), kWebProcessName)) {
    const std::filesystem::path dir = "/proc/" + std::to_string(pid);
    const auto stat = read_small_file(dir / "stat");
    if (!stat) continue;  // gone meanwhile
    // A stopped process counts as not running even if another one runs.
    if (!process_can_run(*stat)) return std::nullopt;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(dir / "task", error)) {
      const auto schedstat = read_small_file(task.path() / "schedstat");
      if (!schedstat) continue;  // a thread that ended meanwhile
      if (const auto ran = parse_schedstat_run_time(*schedstat)) {
        total = total.value_or(std::chrono::nanoseconds(0)) + *ran;
      }
    }
  }
  return total;
}

}  // namespace glowdeck::platform
