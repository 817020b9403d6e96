#include "main/input_reader_command.h"

#include <cstdlib>

#include "base/identity.h"
#include "base/log.h"
#include "commands/input_reader_switch.h"

namespace glowdeck {

SwitchAnswer set_input_reader_switch(const std::filesystem::path& app_dir, bool on) {
  const std::string name(kProgramName);
  const std::string path = input_reader_switch_path(app_dir).string();
  if (on) {
    if (auto s = switch_input_reader_on(app_dir); !s) {
      return {EXIT_FAILURE, "", name + ": cannot switch the input reader on: " + s.error() + "\n"};
    }
    return {EXIT_SUCCESS,
            "The input reader is on (" + path + "): on Wayland the program starts it through " +
                "pkexec, which asks for an administrator's password at each start. " + name +
                " --input-reader=off switches it off.\n",
            ""};
  }
  const auto removed = switch_input_reader_off(app_dir);
  if (!removed) {
    return {EXIT_FAILURE, "",
            name + ": cannot switch the input reader off: " + removed.error() + "\n"};
  }
  return {EXIT_SUCCESS,
          removed.value() ? "The input reader is off: removed " + path + ".\n"
                          : "The input reader was off already (no " + path + ").\n",
          ""};
}

void choose_input_reader(Shell& shell) {
  if (auto s = switch_input_reader_on(shell.app_dir()); !s) {
    write_log_line("input reader not switched on: " + s.error());
    return;
  }
  write_log_line("input reader switched on from the notification");
  shell.use_input_reader();
}

}  // namespace glowdeck
