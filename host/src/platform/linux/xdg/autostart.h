// Start at login as an XDG autostart desktop entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace glowdeck::platform {

struct AutostartEntry {
  std::string name;               // the display name, also the Name= line
  std::filesystem::path program;  // absolute path of the executable to start
};

// The XDG config home: $XDG_CONFIG_HOME (`value`) when it is an absolute
// path, else `home`/.config; the base directory rules ignore a relative one.
std::filesystem::path xdg_config_home(const char* value, const std::filesystem::path& home);

// `config_home` is the XDG config home; the entry lives in its autostart/.
// Enabling writes the whole entry (atomically), which also switches on an
// entry that was switched off; disabling removes it and fails when there is
// none. Enabled means the entry exists and is not switched off (`Hidden=true`
// or `X-GNOME-Autostart-enabled=false` in its [Desktop Entry] group).
Status xdg_autostart_enable(const std::filesystem::path& config_home, const AutostartEntry& entry);
Status xdg_autostart_disable(const std::filesystem::path& config_home, const AutostartEntry& entry);
Result<bool> xdg_autostart_is_enabled(const std::filesystem::path& config_home,
                                      const AutostartEntry& entry);

// The entry's file name, from the display name ("vexa-glowdeck.desktop").
std::string xdg_autostart_file_name(std::string_view display_name);
// The entry's text, with the program quoted for the Exec line.
Result<std::string> xdg_autostart_contents(const AutostartEntry& entry);
// True when the entry's text switches it off.
bool xdg_autostart_switched_off(std::string_view contents);

}  // namespace glowdeck::platform
