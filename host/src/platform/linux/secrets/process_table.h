// The processes of the system as /proc tells every user: each one's parent
// and controlling terminal. What a terminal program's sessions are at comes
// from the terminals of its descendants: its shells, and the programs that
// make terminals of their own under it (`su --pty`, sudo, script).
#pragma once

#include <sys/types.h>

#include <deque>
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
  // Clock ticks after boot: with the pid, what tells a process from a later
  // one given the same pid.
  unsigned long long start_time = 0;
};

// The fields of one /proc/<pid>/stat text; none when it is malformed. The
// command name is in parentheses and may hold anything, parentheses too.
std::optional<ProcessStat> parse_process_stat(std::string_view text);

// The stat of process `pid` under `proc`; none when it is gone.
std::optional<ProcessStat> read_process_stat(pid_t pid,
                                             const std::filesystem::path& proc = "/proc");

// What /proc/loadavg says of every process: the last pid given out and the
// number of threads. While both stay the same no process was made, none was
// reaped and no pid was used again.
struct ProcessCounters {
  pid_t last_pid = 0;
  long threads = 0;
  bool operator==(const ProcessCounters&) const = default;
};
std::optional<ProcessCounters> parse_process_counters(std::string_view loadavg);

// NOTE: reading a process's stat file costs about 8 µs here, and a terminal
// may have thousands of processes under it, so each process is read when it
// is new (a pid not seen, or one given out since the last look, as
// /proc/loadavg tells: then it may be another process than the one known),
// while it is young (it takes its terminal and name right after it starts),
// when its parent went (it has another now), and a few at a time round the
// whole table (a long-lived process may still take a terminal). When
// /proc/loadavg cannot be read, every process is read every time.
class ProcessTable {
 public:
  // `rereads_per_look`: how many known processes are read again at each
  // look, round the table; with 24, each of 3,000 is read again within 13
  // seconds while a prompt waits, for a quarter of a millisecond a look.
  explicit ProcessTable(std::filesystem::path proc = "/proc", int rereads_per_look = 24);

  // The controlling terminals of every descendant of `root` (its children,
  // theirs and so on), each once, other than `root`'s own: that one belongs
  // to whatever started `root`. A terminal multiplexer's client among them
  // (tmux, screen) shows what its server's panes hold, and the server is no
  // descendant: then the terminals under every such server count too. Empty
  // when `root` is gone.
  std::vector<dev_t> descendant_terminals(pid_t root);

 private:
  struct Entry {
    ProcessStat stat;
    unsigned long long read_at = 0;  // clock ticks after boot
  };

  void refresh();
  // Reads `pid` again; false when it is gone (and forgotten).
  bool reread(pid_t pid, unsigned long long now);
  void remember(ProcessStat stat, unsigned long long now);
  void collect_terminals(const ProcessStat& root);
  // Adds the terminals of the descendants of `root` other than `except`; true
  // when one of them is a multiplexer's client.
  bool add_descendant_terminals(pid_t root, dev_t except,
                                const std::unordered_map<pid_t, std::vector<pid_t>>& children);

  const std::filesystem::path proc_;
  const int rereads_per_look_;
  std::unordered_map<pid_t, Entry> known_;
  std::deque<pid_t> round_;  // the order in which known processes are read again
  std::optional<ProcessCounters> counters_;
  bool changed_ = true;  // since the terminals below were found
  std::optional<ProcessStat> terminals_of_;
  std::vector<dev_t> terminals_;
};

}  // namespace glowdeck::platform
