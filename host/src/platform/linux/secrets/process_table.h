// The processes of the system as /proc tells every user: each one's parent
// and controlling terminal. What a terminal program's sessions are at comes
// from the terminals of its descendants: its shells, and the programs that
// make terminals of their own under it (`su --pty`, sudo, script).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace glowdeck::platform {

struct ProcessStat {
  pid_t pid = 0;
  pid_t parent = 0;
  dev_t terminal = 0;  // the controlling terminal, 0 for none
  std::string name;    // the command name the kernel keeps (15 characters at most)
};

// The fields of one /proc/<pid>/stat text; none when it is malformed. The
// command name is in parentheses and may hold anything, parentheses too.
std::optional<ProcessStat> parse_process_stat(std::string_view text);

// The stat of process `pid` under `proc`; none when it is gone.
std::optional<ProcessStat> read_process_stat(pid_t pid,
                                             const std::filesystem::path& proc = "/proc");

// NOTE: reading every process's stat file costs about 8 µs a process here,
// too much for every key, so the parent of a process not under the asked
// root is kept between calls (a parent changes only when it dies) and the
// whole table is read again every few seconds. The descendants themselves
// are read afresh each time: a child changes its terminal right after it
// is made.
class ProcessTable {
 public:
  explicit ProcessTable(std::filesystem::path proc = "/proc");

  // The controlling terminals of every descendant of `root` (its children,
  // theirs and so on), each once, other than `root`'s own: that one belongs
  // to whatever started `root`. A terminal multiplexer's client among them
  // (tmux, screen) shows what its server's panes hold, and the server is no
  // descendant: then the terminals under every such server count too. Empty
  // when `root` is gone.
  std::vector<dev_t> descendant_terminals(pid_t root);

 private:
  void refresh();
  // Adds the terminals of the descendants of `root`, read afresh, other than
  // `except`; true when one of them is a multiplexer's client.
  bool add_descendant_terminals(pid_t root, dev_t except, std::vector<dev_t>& terminals,
                                const std::unordered_map<pid_t, std::vector<pid_t>>& children);

  const std::filesystem::path proc_;
  std::unordered_map<pid_t, ProcessStat> known_;
  std::chrono::steady_clock::time_point read_whole_at_{};
};

}  // namespace glowdeck::platform
