#include "main/command_line.h"

#include "base/identity.h"

namespace glowdeck {

namespace {

std::string help_text() {
  const std::string name(kProgramName);
  const std::string prefix(kLogPrefix);
  return "Usage: " + name + " [--help | --version | --input-reader=on|off]\n"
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
         "  --input-reader=on|off\n"
         "                 switch the input reader on or off and exit (off by default)\n"
         "\n"
         "On Wayland no program sees the keys typed into other applications (GTK 4,\n"
         "Chromium) nor, on Plasma and sway, the clicks. The input reader, a small\n"
         "helper run as root through pkexec after an administrator's password, reads\n"
         "the keyboards and mice and passes the program key and button presses alone.\n"
         "It runs only while the file input-reader is in the program's data folder,\n"
         "$XDG_CONFIG_HOME/" + std::string(kIdentifier) + " (~/.config by default):\n"
         "--input-reader=on creates it, --input-reader=off removes it.\n"
         "\n"
         "The log goes to standard error, one line per event, each starting with\n"
         "\"" + prefix + "\". Started from the application menu or at login, it\n"
         "lands in the session's log (journalctl --user, or ~/.xsession-errors).\n"
         "SIGTERM, SIGINT and SIGHUP end the program as Quit does.\n";
}

CommandLine switch_input_reader(bool on) {
  CommandLine command_line;
  command_line.action = CommandLine::Action::kSwitchInputReader;
  command_line.input_reader_on = on;
  return command_line;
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
    return refuse("too many arguments (it takes one option alone)");
  }
  if (arg == "-h" || arg == "--help") return {CommandLine::Action::kPrint, help_text()};
  if (arg == "-V" || arg == "--version") {
    return {CommandLine::Action::kPrint,
            std::string(kProgramName) + " " + std::string(kVersion) + "\n"};
  }
  if (arg == "--input-reader=on") return switch_input_reader(true);
  if (arg == "--input-reader=off") return switch_input_reader(false);
  if (arg.starts_with("--input-reader")) {
    return refuse("'" + arg + "': the input reader is switched with --input-reader=on or off");
  }
  if (arg.starts_with("-")) return refuse("unknown option '" + arg + "'");
  return refuse("unexpected argument '" + arg + "' (it takes no files or names)");
}

}  // namespace glowdeck
