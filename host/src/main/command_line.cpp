#include "main/command_line.h"

#include "base/identity.h"

namespace glowdeck {

namespace {

std::string help_text() {
  const std::string name(kProgramName);
  const std::string prefix(kLogPrefix);
  return "Usage: " + name + " [--help | --version]\n"
         "\n" +
         std::string(kDisplayName) +
         " lays a spotlight that follows the pointer, a pulse at every click,\n"
         "the keys as they are pressed, and arrows or strokes drawn with the mouse over\n"
         "the primary monitor, for screen recording and live demos. It has no main\n"
         "window: it lives in the system tray, whose menu holds Quit.\n"
         "\n"
         "Keys (whichever window has the focus):\n"
         "  F1          spotlight (dim) on or off\n"
         "  F2 (hold)   arrow mode: drag to draw a curved arrow\n"
         "  F3 (hold)   paint mode: drag to draw freehand\n"
         "  F4          erase all arrows and strokes\n"
         "  F5          hide or show the overlay\n"
         "  F6          open the settings window\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit\n"
         "  -V, --version  print the version and exit\n"
         "\n"
         "The log goes to standard error, one line per event, each starting with\n"
         "\"" + prefix + "\". Started from the application menu or at login, it\n"
         "lands in the session's log (journalctl --user, or ~/.xsession-errors).\n"
         "SIGTERM, SIGINT and SIGHUP end the program as Quit does.\n";
}

CommandLine refuse(std::string what) {
  const std::string name(kProgramName);
  return {CommandLine::Action::kRefuse,
          name + ": " + what + "\nTry '" + name + " --help' for more information.\n"};
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args) {
  if (args.empty()) return {};
  // One option alone: anything beside it would be ignored, which hides a typo.
  const std::string arg(args.front());
  if (args.size() > 1) {
    return refuse("too many arguments (it takes --help or --version alone)");
  }
  if (arg == "-h" || arg == "--help") return {CommandLine::Action::kPrint, help_text()};
  if (arg == "-V" || arg == "--version") {
    return {CommandLine::Action::kPrint,
            std::string(kProgramName) + " " + std::string(kVersion) + "\n"};
  }
  if (arg.starts_with("-")) return refuse("unknown option '" + arg + "'");
  return refuse("unexpected argument '" + arg + "' (it takes no files or names)");
}

}  // namespace glowdeck
