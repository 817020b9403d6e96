// The command line: the program takes no arguments but --help, --version and
// the input reader's switch, answered before anything opens a display.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace glowdeck {

struct CommandLine {
  enum class Action { kRun, kPrint, kRefuse, kSwitchInputReader };
  Action action = Action::kRun;
  // For kPrint, what goes to stdout; for kRefuse, the error for stderr.
  std::string text;
  // For kSwitchInputReader: on (--input-reader=on) or off.
  bool input_reader_on = false;
};

inline constexpr int kUsageExitStatus = 2;

CommandLine parse_command_line(std::span<const std::string_view> args);

}  // namespace glowdeck
