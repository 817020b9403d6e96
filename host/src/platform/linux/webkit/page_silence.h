// Whether a page that leaves the watchdog's question unanswered is slow or
// hung: on a starved machine a web process that runs, however slowly, gets
// to the answer; one that does not run (stopped, deadlocked) never will, and
// neither will a script that runs away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace glowdeck::platform {

// Unanswered this long, a page is looked at; a page still not answering
// after the second bound is ended even while it runs.
inline constexpr auto kUnansweredLimit = std::chrono::seconds(6);
inline constexpr auto kRunawayLimit = std::chrono::seconds(30);

enum class SilenceVerdict {
  Wait,  // not overdue
  Slow,  // overdue, but its web process runs: the answer is on its way
  Hung,  // overdue and not running, or running away: end it
};

// `cpu_used`: how long the web processes' threads ran over the last
// `measured_over` of the silence (a starved page's main thread may wait on
// its painting threads, so all of them count); none when
// they cannot be looked at or one is stopped (then overdue is hung). Running
// means at least a millisecond in four seconds: the scheduler counts to the
// nanosecond, and a deadlocked thread runs not at all.
SilenceVerdict judge_silence(std::chrono::steady_clock::duration unanswered,
                             std::optional<std::chrono::nanoseconds> cpu_used,
                             std::chrono::steady_clock::duration measured_over);

// Whether a process can run, from its /proc/<pid>/stat: not when it is
// stopped, traced or a zombie, whatever it ran before; not when malformed.
bool process_can_run(std::string_view stat);

// How long a thread has run, from its /proc/<pid>/task/<tid>/schedstat (the
// scheduler's own count, to the nanosecond); none when malformed.
std::optional<std::chrono::nanoseconds> parse_schedstat_run_time(std::string_view schedstat);

// The children of `parent` named `name` (as the kernel keeps it, 15
// characters at most), from <proc>/<parent>/task/*/children.
std::vector<pid_t> child_processes_named(pid_t parent, std::string_view name,
                                         const std::filesystem::path& proc = "/proc");

// How long the threads of all of the program's web processes have run; none
// when one cannot run or none can be read.
std::optional<std::chrono::nanoseconds> web_processes_cpu_time();

}  // namespace glowdeck::platform
