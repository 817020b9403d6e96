// Glowdeck shell backend for Linux: GTK 3 + WebKitGTK 4.1 + X11 + Ayatana
// AppIndicator. Implements the shell interface of host/src/shell/.
//
// Implemented:
//  [x] build and run: one web context (ephemeral profile), pages from the
//      compiled-in GResource under glowdeck://app/ (secure scheme, 404 for
//      missing files), windows in configuration order, setup step, gtk_main
//  [x] windows: transparent overlay (RGBA visual, clear web view), decorated
//      or not, keep above, skip taskbar, focus on map, centred, fixed title,
//      compiled-in icon; close requests through on_window_event with veto
//  [x] window operations from any thread (marshalled to the UI thread):
//      show, hide, focus (server time stamp), visibility, always on top,
//      click-through (empty input shape), size and position in physical
//      pixels, primary monitor, scale factor
//  [x] emit from any thread, in call order, to pages that listen
//  [x] page bridge: window.glowdeck.invoke / listen / currentWindow().close,
//      our origin only; commands through dispatch_command
//  [x] web process crash, or no answer for a few seconds: the process is
//      ended and the pages are loaded again (bounded when it keeps failing)
//  [x] no compositing manager: transparent windows stay unmapped until one
//      runs; what the desktop lacks (compositor, tray, X11 session) is said
//      once in the log and in a notification
//  [x] SIGTERM, SIGINT, SIGHUP: the run ends as Quit ends it, exit code 0
//  [x] navigation to an address a view cannot show is refused
//  [x] global shortcuts, the overlay's surface, the pointer's and the keys'
//      sources: from the desktop chosen at start (desktop/desktop.h)
//  [x] tray icon with menu (StatusNotifierItem, XEmbed fallback)
//  [x] start at login (XDG autostart entry), open an address with its
//      default handler, known folders, input probe (secret prompts hidden)
//  [ ] re-placing windows when monitors change (not needed by the program)
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/desktop.h"
#include "platform/linux/gtk/emit_queue.h"
#include "platform/linux/gtk/tray_indicator.h"
#include "platform/linux/gtk/ui_thread.h"
#include "platform/linux/webkit/app_window.h"
#include "shell/application.h"

namespace glowdeck::platform {

class GtkShell final : public Shell, public WindowHost {
 public:
  GtkShell(AppConfig config, Handlers handlers, std::unique_ptr<Desktop> desktop);
  ~GtkShell() override;

  // On the UI thread after gtk_init: the web context and the windows.
  Status create_windows();
  // Runs the setup step and then the event loop; returns the exit code.
  Result<int> run();
  // On the UI thread: the program was started again in this session.
  void started_again();

  // Shell.
  std::optional<WindowHandle> window(std::string_view label) override;
  Status show(const WindowHandle& window) override;
  Status hide(const WindowHandle& window) override;
  Status focus(const WindowHandle& window) override;
  Result<bool> is_visible(const WindowHandle& window) override;
  Status set_always_on_top(const WindowHandle& window, bool on_top) override;
  Status set_ignore_mouse(const WindowHandle& window, bool ignore) override;
  Status set_size(const WindowHandle& window, PhysicalSize size) override;
  Status set_position(const WindowHandle& window, PhysicalPosition position) override;
  Result<std::optional<Monitor>> primary_monitor(const WindowHandle& window) override;
  Result<double> scale_factor(const WindowHandle& window) override;
  Status emit(std::string_view event, std::string payload_json) override;
  std::optional<std::filesystem::path> roaming_data_dir() override;
  std::filesystem::path temp_dir() override;
  void set_app_dir(std::filesystem::path dir) override;
  void use_input_reader() override;
  std::filesystem::path app_dir() const override;
  Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) override;
  Result<MenuItem> create_separator() override;
  Result<Menu> create_menu(std::vector<MenuItem> items) override;
  std::optional<Icon> default_window_icon() override;
  Status create_tray_icon(TrayIconConfig config) override;
  Status register_hotkey(const Hotkey& hotkey) override;
  Status autostart_enable() override;
  Status autostart_disable() override;
  Result<bool> autostart_is_enabled() override;
  Result<DesktopExtensionState> desktop_extension_state() override;
  Status desktop_extension_enable() override;
  Status open_url(const std::string& url) override;
  Result<std::unique_ptr<InputProbe>> open_input_probe() override;
  Status request_exit(int exit_code) override;

  // WindowHost.
  void close_requested(AppWindow& window) override;
  void destroyed(AppWindow& window) override;
  void bridge_message(AppWindow& window, JSCValue* message,
                      WebKitScriptMessageReply* reply) override;
  void extension_ready(AppWindow& window) override;
  void page_given_up(AppWindow& window) override;

 private:
  AppWindow* find(std::string_view label);
  // Runs `op` on the UI thread with the window named by `handle`.
  template <class R, class Op>
  R with_window(const WindowHandle& handle, Op op);
  void deliver(std::string_view event, std::string_view payload);
  void on_hotkey(const Hotkey& hotkey, HotkeyState state);
  std::string run_command(AppWindow& window, const std::string& name, const nlohmann::json& args);
  void tear_down();
  // Follows the compositing manager as it comes and goes.
  static void on_composited_changed(GdkScreen* screen, gpointer data);
  // SIGTERM, SIGINT and SIGHUP end the run as Quit does.
  void end_on_signals();

  AppConfig config_;
  Handlers handlers_;
  UiThread ui_;
  EmitQueue emits_;
  const std::unique_ptr<Desktop> desktop_;
  WebKitWebContext* context_ = nullptr;
  GdkPixbuf* icon_ = nullptr;
  std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows_;
  std::vector<std::unique_ptr<TrayIndicator>> trays_;
  std::string script_buffer_;  // reused for every delivery
  bool composited_ = true;     // UI thread only
  bool overlay_can_show() const { return composited_ && desktop_->overlay_allowed(); }
  void apply_overlay_visibility();
  int exit_code_ = 0;
  bool loop_running_ = false;    // UI thread only
  bool quit_requested_ = false;  // an exit requested before the loop ran
  // The input reader's switch was on at start, or the user chose it since.
  bool input_reader_used_ = false;

  // Every window's route, for the threads that emit (windows_ is the UI
  // thread's). Held while an event is routed and while a window's events
  // move onto its socket, so that none overtakes an earlier one.
  std::mutex routes_mutex_;
  std::vector<std::shared_ptr<PageRoute>> routes_;
  bool ended_ = false;  // under routes_mutex_

  mutable std::mutex app_dir_mutex_;
  std::filesystem::path app_dir_;
};

}  // namespace glowdeck::platform

namespace glowdeck::platform {

template <class R, class Op>
R GtkShell::with_window(const WindowHandle& handle, Op op) {
  auto answer = ui_.call([&]() -> R {
    AppWindow* found = find(handle.label);
    if (!found) return R::failure("no window labelled \"" + handle.label + "\"");
    return op(*found);
  });
  if (!answer) return R::failure("the application has ended");
  return std::move(*answer);
}

}  // namespace glowdeck::platform
