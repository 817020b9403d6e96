// The user's folders the application data directory is made from, the same
// for the running program and for a command line answered without a display.
#pragma once

#include <filesystem>
#include <optional>

namespace glowdeck::platform {

// The XDG config home; none when neither it nor a home directory is known.
std::optional<std::filesystem::path> user_roaming_dir();
std::filesystem::path user_temp_dir();

}  // namespace glowdeck::platform
