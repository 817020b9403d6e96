// Start at login as an XDG autostart desktop entry.
#pragma once

#include <filesystem>
#include <string>

#include "shell/result.h"

namespace glowdeck {

struct AutostartEntry {
  std::string name;               // the display name, also the Name= line
  std::filesystem::path program;  // absolute path of the executable to start
};

// `config_home` is the XDG config home; the entry lives in its autostart/.
Status xdg_autostart_enable(const std::filesystem::path& config_home, const AutostartEntry& entry);
Status xdg_autostart_disable(const std::filesystem::path& config_home, const AutostartEntry& entry);
Result<bool> xdg_autostart_is_enabled(const std::filesystem::path& config_home,
                                      const AutostartEntry& entry);

}  // namespace glowdeck
