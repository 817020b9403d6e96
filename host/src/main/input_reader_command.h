// `--input-reader=on|off`: the switch set without starting the program.
#pragma once

#include <filesystem>
#include <string>

#include "shell/shell.h"

namespace glowdeck {

struct SwitchAnswer {
  int exit_status = 0;
  std::string out;  // for stdout
  std::string err;  // for stderr
};

SwitchAnswer set_input_reader_switch(const std::filesystem::path& app_dir, bool on);

// The user chose the input reader in the notice of what the desktop lacks:
// the switch is set, for this run and the later ones, and the reader started.
void choose_input_reader(Shell& shell);

}  // namespace glowdeck
