// The shell's services outside the windows: folders, shared state, tray,
// hotkeys, start at login, opening addresses and input probes.
#include <gdk/gdk.h>
#include <gio/gio.h>

#include <system_error>

#include "base/log.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/gtk/guarded.h"
#include "platform/linux/gtk/shell.h"
#include "platform/linux/gtk/window_icon.h"
#include "platform/linux/reader/reader_link.h"
#include "platform/linux/secrets/secret_guarded_probe.h"
#include "platform/linux/xdg/autostart.h"
#include "platform/linux/xdg/user_folders.h"

namespace glowdeck::platform {

namespace {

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

std::optional<std::filesystem::path> GtkShell::roaming_data_dir() { return user_roaming_dir(); }

std::filesystem::path GtkShell::temp_dir() { return user_temp_dir(); }

void GtkShell::set_app_dir(std::filesystem::path dir) {
  std::lock_guard lock(app_dir_mutex_);
  app_dir_ = std::move(dir);
}

void GtkShell::use_input_reader() {
  input_reader_used_ = true;
  if (!desktop_->wants_input_reader()) {
    write_log_line("input reader switched on but not started: X11 shows every key and click");
    return;
  }
  start_input_reader();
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
  auto answer = ui_.call([&] { return desktop_->register_hotkey(hotkey); });
  return answer ? *answer : Status::failure("the application has ended");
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
  return desktop_->extension_state();
}

// Only ever at the user's word, from a page that asked first.
Status GtkShell::desktop_extension_enable() { return desktop_->enable_extension(); }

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

// Whatever the desktop's sources, keys typed at a secret prompt are held back.
Result<std::unique_ptr<InputProbe>> GtkShell::open_input_probe() {
  auto probe = desktop_->open_input_probe();
  if (!probe) return probe;
  return Result<std::unique_ptr<InputProbe>>::success(with_secret_prompt_guard(
      std::move(probe.value()), [this] { return desktop_->open_keyboard_holder(); }));
}

}  // namespace glowdeck::platform
