// The shell's services outside the windows: folders, shared state, tray,
// hotkeys, start at login, opening addresses and input probes.
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <X11/Xlib.h>
#undef Status  // Xlib's macro; the shell's Status is meant below

#include <system_error>

#include "base/log.h"
#include "platform/linux/gnome/gnome_extension_state.h"
#include "platform/linux/gtk/desktop_report.h"
#include "platform/linux/gtk/glib_util.h"
#include "platform/linux/gtk/guarded.h"
#include "platform/linux/gtk/shell.h"
#include "platform/linux/gtk/window_icon.h"
#include "platform/linux/secrets/secret_guarded_probe.h"
#include "platform/linux/session.h"
#include "platform/linux/wayland/keys_only_probe.h"
#include "platform/linux/x11/input_probe.h"
#include "platform/linux/x11/primary_monitor.h"
#include "platform/linux/xdg/autostart.h"

namespace glowdeck::platform {

namespace {

// Where the overlay lies, on a connection of this thread's own.
RootPoint overlay_monitor_origin() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  const RootPoint origin = primary_monitor_origin(display);
  XCloseDisplay(display);
  return origin;
}

Result<AutostartEntry> autostart_entry(const AutostartSettings& settings) {
  AutostartEntry entry;
  entry.name = settings.entry_name;
  if (!settings.program.empty()) {
    entry.program = settings.program;
  } else {
    std::error_code error;
    entry.program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
      return Result<AutostartEntry>::failure("cannot find the running program: " + error.message());
    }
  }
  return Result<AutostartEntry>::success(std::move(entry));
}

// NOTE: GLib's g_get_user_config_dir takes a relative $XDG_CONFIG_HOME as
// it stands; the files would land wherever the program was started.
std::filesystem::path config_home() {
  return xdg_config_home(g_getenv("XDG_CONFIG_HOME"), g_get_home_dir());
}

}  // namespace

std::optional<std::filesystem::path> GtkShell::roaming_data_dir() {
  std::filesystem::path dir = config_home();
  if (!dir.is_absolute()) return std::nullopt;  // no home directory either
  return dir;
}

std::filesystem::path GtkShell::temp_dir() { return g_get_tmp_dir(); }

void GtkShell::set_app_dir(std::filesystem::path dir) {
  std::lock_guard lock(app_dir_mutex_);
  app_dir_ = std::move(dir);
}

std::filesystem::path GtkShell::app_dir() const {
  std::lock_guard lock(app_dir_mutex_);
  return app_dir_;
}

Result<MenuItem> GtkShell::create_menu_item(std::string id, std::string label, bool enabled) {
  if (id.empty()) return Result<MenuItem>::failure("a menu item needs an id");
  MenuItem item;
  item.id = std::move(id);
  item.label = std::move(label);
  item.enabled = enabled;
  return Result<MenuItem>::success(std::move(item));
}

Result<MenuItem> GtkShell::create_separator() {
  MenuItem item;
  item.separator = true;
  item.enabled = false;
  return Result<MenuItem>::success(std::move(item));
}

Result<Menu> GtkShell::create_menu(std::vector<MenuItem> items) {
  for (const MenuItem& item : items) {
    if (!item.separator && item.id.empty()) return Result<Menu>::failure("a menu item needs an id");
  }
  return Result<Menu>::success(Menu{std::move(items)});
}

std::optional<Icon> GtkShell::default_window_icon() { return icon_from_pixbuf(icon_); }

Status GtkShell::create_tray_icon(TrayIconConfig config) {
  auto answer = ui_.call([&]() -> Status {
    for (const auto& tray : trays_) {
      if (tray->id() == config.id) {
        return Status::failure("a tray icon \"" + config.id + "\" exists already");
      }
    }
    auto on_item = [this, handler = config.on_menu](const std::string& id) {
      if (!handler) return;
      guarded("tray menu handler", [&] { handler(*this, id); });
    };
    auto tray = TrayIndicator::create(config, std::move(on_item));
    if (!tray) return Status::failure(tray.error());
    trays_.push_back(std::move(tray.value()));
    return Status::success();
  });
  return answer ? *answer : Status::failure("the application has ended");
}

Status GtkShell::register_hotkey(const Hotkey& hotkey) {
  auto answer = ui_.call([&] {
    const Session& session = current_session();
    // Without the extension, the X11 grabs still see the keys over X11 windows.
    if (session.gnome()) {
      gnome_hotkeys_.push_back(hotkey);
      if (gnome_link_.attach()) return gnome_link_.register_hotkey(hotkey);
    }
    if (!session.native_wayland()) return hotkeys_.register_hotkey(hotkey);
    return session.sway ? sway_hotkeys_.register_hotkey(hotkey)
                        : kde_hotkeys_.register_hotkey(hotkey);
  });
  return answer ? *answer : Status::failure("the application has ended");
}

void GtkShell::on_gnome_extension_appeared() {
  if (!gnome_link_.attach()) return;
  for (const Hotkey& hotkey : gnome_hotkeys_) {
    if (auto registered = gnome_link_.register_hotkey(hotkey); !registered) {
      write_log_line(registered.error());
    }
  }
  hotkeys_.unregister_all();
  if (overlay_held_back_) {
    overlay_held_back_ = false;
    write_log_line("the overlay shows now that the GNOME Shell extension runs");
    apply_overlay_visibility();
  }
}

void GtkShell::on_gnome_extension_vanished() {
  write_log_line(
      "the Glowdeck GNOME Shell extension was turned off: F1-F6 and the pointer are seen over X11 "
      "windows only");
  for (const Hotkey& hotkey : gnome_hotkeys_) {
    if (auto registered = hotkeys_.register_hotkey(hotkey); !registered) {
      write_log_line(registered.error());
    }
  }
  if (gnome_shell_loses_input_shapes()) {
    overlay_held_back_ = true;
    write_log_line(kOverlayHeldBackLine);
    apply_overlay_visibility();
  }
}

Status GtkShell::autostart_enable() {
  auto entry = autostart_entry(config_.autostart);
  if (!entry) return Status::failure(entry.error());
  return xdg_autostart_enable(config_home(), entry.value());
}

Status GtkShell::autostart_disable() {
  auto entry = autostart_entry(config_.autostart);
  if (!entry) return Status::failure(entry.error());
  return xdg_autostart_disable(config_home(), entry.value());
}

Result<bool> GtkShell::autostart_is_enabled() {
  auto entry = autostart_entry(config_.autostart);
  if (!entry) return Result<bool>::failure(entry.error());
  return xdg_autostart_is_enabled(config_home(), entry.value());
}

Result<DesktopExtensionState> GtkShell::desktop_extension_state() {
  if (!current_session().gnome()) {
    return Result<DesktopExtensionState>::success(DesktopExtensionState::NotNeeded);
  }
  if (gnome_link_.attached()) {
    return Result<DesktopExtensionState>::success(DesktopExtensionState::Running);
  }
  return gnome_extension_state();
}

// Only ever at the user's word, from a page that asked first.
Status GtkShell::desktop_extension_enable() {
  if (!current_session().gnome()) return Status::failure("this desktop needs no extension");
  return gnome_enable_extension();
}

Status GtkShell::open_url(const std::string& url) {
  auto answer = ui_.call([&]() -> Status {
    // The address goes to GIO as one argument: no shell, no word splitting.
    GObjectPtr<GdkAppLaunchContext> launch(
        gdk_display_get_app_launch_context(gdk_display_get_default()));
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()),
                                           &error)) {
      return Status::failure(take_error_text(error));
    }
    return Status::success();
  });
  return answer ? *answer : Status::failure("the application has ended");
}

Result<std::unique_ptr<InputProbe>> GtkShell::open_input_probe() {
  auto probe = open_desktop_input_probe();
  if (!probe) return probe;
  return Result<std::unique_ptr<InputProbe>>::success(
      with_secret_prompt_guard(std::move(probe.value())));
}

Result<std::unique_ptr<InputProbe>> GtkShell::open_desktop_input_probe() {
  const Session& session = current_session();
  PointerSource pointer;
  if (session.kwin_pointer()) pointer = [this] { return kwin_pointer_.read(); };
  auto probe = open_x11_input_probe(true);
  // On GNOME the extension may come (or go) while the program runs.
  if (session.gnome() && probe) {
    const RootPoint origin = overlay_monitor_origin();
    return Result<std::unique_ptr<InputProbe>>::success(
        with_shell_pointer(std::move(probe.value()), gnome_link_, origin.x, origin.y));
  }
  if (!session.native_wayland() && !(probe && pointer)) return probe;
  // A Wayland session without Xwayland still has the keys that applications
  // pass to the accessibility bus.
  if (!probe) return open_keys_only_probe(std::move(pointer));
  if (!pointer) return probe;
  return Result<std::unique_ptr<InputProbe>>::success(
      with_pointer_source(std::move(probe.value()), std::move(pointer)));
}

}  // namespace glowdeck::platform
