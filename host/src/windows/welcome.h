// Shows the welcome window while the first-run flag is absent.
#pragma once

#include <filesystem>

#include "shell/shell.h"

namespace glowdeck {

void open_welcome_if_first_run(Shell& shell, const std::filesystem::path& app_dir);

}  // namespace glowdeck
