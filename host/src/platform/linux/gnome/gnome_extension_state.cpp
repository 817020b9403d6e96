#include "platform/linux/gnome/gnome_extension_state.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/linux/glib/glib_util.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kPath = "/org/gnome/Shell";
constexpr const char* kInterface = "org.gnome.Shell.Extensions";
constexpr int kCallTimeoutMs = 5000;

// GNOME Shell's ExtensionState numbers. From 45 the shell turns an
// extension on and off asynchronously, through two passing states.
constexpr double kEnabled = 1;
constexpr double kDisabled = 2;
constexpr double kInitialized = 6;
constexpr double kDeactivating = 7;
constexpr double kActivating = 8;

struct Reply {
  GVariant* value = nullptr;
  std::string error;
};

Reply call_shell(const char* method, const char* reply_type) {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) return {nullptr, "no session bus: " + take_error_text(failure)};
  GVariant* value = g_dbus_connection_call_sync(
      bus, kShell, kPath, kInterface, method, g_variant_new("(s)", kGnomeExtensionUuid),
      G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      &failure);
  g_object_unref(bus);
  if (!value) return {nullptr, "GNOME Shell does not answer: " + take_error_text(failure)};
  return {value, {}};
}

bool installed() {
  for (const auto& folder : gnome_extension_folders()) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / kGnomeExtensionUuid / "metadata.json", error)) {
      return true;
    }
  }
  return false;
}

}  // namespace

DesktopExtensionState gnome_extension_state_from(std::optional<double> shell_state, bool on_disk) {
  if (!shell_state) {
    return on_disk ? DesktopExtensionState::NeedsLogin : DesktopExtensionState::NotInstalled;
  }
  if (*shell_state == kEnabled || *shell_state == kActivating) {
    return DesktopExtensionState::Running;
  }
  if (*shell_state == kDisabled || *shell_state == kInitialized ||
      *shell_state == kDeactivating) {
    return DesktopExtensionState::Off;
  }
  return DesktopExtensionState::Failed;
}

std::vector<std::filesystem::path> gnome_extension_folders() {
  std::vector<std::filesystem::path> folders;
  const auto add = [&folders](const std::filesystem::path& data) {
    if (data.is_absolute()) folders.push_back(data / "gnome-shell" / "extensions");
  };
  // Relative paths in these variables are invalid and ignored, as GLib does.
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home) {
    add(home);
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    add(std::filesystem::path(user) / ".local" / "share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find(':', start);
    const std::string dir = list.substr(start, end == std::string::npos ? end : end - start);
    if (!dir.empty()) add(dir);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return folders;
}

bool shell_version_loses_input_shapes(std::string_view version) {
  int major = 0;
  int minor = 0;
  const std::string text(version);
  if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) < 1) return true;
  // Pre-releases of 44 ("44.alpha", "44.rc") read as 44.0: affected too.
  return major < 44 || (major == 44 && minor < 2);
}

bool gnome_shell_loses_input_shapes() {
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) {
    g_clear_error(&failure);
    return true;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kShell, kPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&failure);
    return true;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool loses = !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                     shell_version_loses_input_shapes(g_variant_get_string(value, nullptr));
  g_variant_unref(value);
  g_variant_unref(reply);
  return loses;
}

Result<DesktopExtensionState> gnome_extension_state() {
  Reply reply = call_shell("GetExtensionInfo", "(a{sv})");
  if (!reply.value) return Result<DesktopExtensionState>::failure(reply.error);
  GVariant* info = g_variant_get_child_value(reply.value, 0);
  std::optional<double> state;
  double number = 0;
  // An extension the shell does not know gives an empty dictionary.
  if (g_variant_lookup(info, "state", "d", &number)) state = number;
  g_variant_unref(info);
  g_variant_unref(reply.value);
  return Result<DesktopExtensionState>::success(gnome_extension_state_from(state, installed()));
}

Status gnome_enable_extension() {
  Reply reply = call_shell("EnableExtension", "(b)");
  if (!reply.value) return Status::failure(reply.error);
  gboolean ok = FALSE;
  g_variant_get(reply.value, "(b)", &ok);
  g_variant_unref(reply.value);
  if (ok) return Status::success();
  const auto state = gnome_extension_state();
  if (state && state.value() == DesktopExtensionState::NeedsLogin) {
    return Status::failure(
        "GNOME Shell knows the extension only after a new login: log out and in again");
  }
  if (state && state.value() == DesktopExtensionState::NotInstalled) {
    return Status::failure("the extension is not installed");
  }
  return Status::failure("GNOME Shell refused to turn the extension on");
}

}  // namespace glowdeck::platform
