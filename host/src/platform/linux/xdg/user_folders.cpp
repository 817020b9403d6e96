#include "platform/linux/xdg/user_folders.h"

#include <glib.h>

#include "platform/linux/xdg/autostart.h"

namespace glowdeck::platform {

// NOTE: GLib's g_get_user_config_dir takes a relative $XDG_CONFIG_HOME as
// it stands; the files would land wherever the program was started.
std::optional<std::filesystem::path> user_roaming_dir() {
  std::filesystem::path dir = xdg_config_home(g_getenv("XDG_CONFIG_HOME"), g_get_home_dir());
  if (!dir.is_absolute()) return std::nullopt;  // no home directory either
  return dir;
}

std::filesystem::path user_temp_dir() { return g_get_tmp_dir(); }

}  // namespace glowdeck::platform
