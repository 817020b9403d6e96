// The application data directory and the first-run flag file in it.
#pragma once

#include <filesystem>
#include <optional>

#include "shell/result.h"

namespace glowdeck {

// The roaming folder joined with the identifier, or the temporary folder
// joined with the program's name without a roaming folder.
std::filesystem::path determine_app_dir(const std::optional<std::filesystem::path>& roaming_dir,
                                        const std::filesystem::path& temp_dir);
// Creates the directory with all missing parents, private to the user
// (0700); an existing one is fine and keeps its mode.
Status create_app_dir(const std::filesystem::path& app_dir);

std::filesystem::path onboarded_flag_path(const std::filesystem::path& app_dir);
// True when the flag's metadata can be read (a directory counts too).
bool is_onboarded(const std::filesystem::path& app_dir);
// Creates the directory and writes the flag with the single byte "1".
Status complete_onboarding(const std::filesystem::path& app_dir);

}  // namespace glowdeck
