// `--input-reader=on|off`: the switch set without starting the program.
#pragma once

#include <filesystem>
#include <string>

namespace glowdeck {

struct SwitchAnswer {
  int exit_status = 0;
  std::string out;  // for stdout
  std::string err;  // for stderr
};

SwitchAnswer set_input_reader_switch(const std::filesystem::path& app_dir, bool on);

}  // namespace glowdeck
