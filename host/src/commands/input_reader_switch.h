// The input reader's switch: a file named `input-reader` in the application
// data directory, beside the first-run flag. Its presence alone means on;
// without it the program never starts the reader. The user, an administrator
// and the tests all switch it the same way: by that file.
#pragma once

#include <filesystem>

#include "shell/result.h"

namespace glowdeck {

std::filesystem::path input_reader_switch_path(const std::filesystem::path& app_dir);

// True when the file's metadata can be read (links followed; a directory
// counts too, as for the first-run flag).
bool input_reader_switched_on(const std::filesystem::path& app_dir);

// Creates the directory and the file; an existing one is kept as it is.
Status switch_input_reader_on(const std::filesystem::path& app_dir);

// Removes the file (or a link of that name, or an empty directory). True
// when something was removed, false when it was off already; fails with
// the system's text when it is there and cannot be removed.
Result<bool> switch_input_reader_off(const std::filesystem::path& app_dir);

}  // namespace glowdeck
