#include "platform/linux/kde/plasma_desktop.h"

#include <string>

#include "base/log.h"
#include "platform/linux/kde/kde_layout_watch.h"
#include "platform/linux/kde/kglobalaccel_hotkeys.h"
#include "platform/linux/kde/kwin_guard.h"
#include "platform/linux/kde/kwin_pointer.h"
#include "platform/linux/reader/reader_link.h"
#include "platform/linux/wayland/keys_only_probe.h"
#include "platform/linux/wayland/layer_shell.h"
#include "platform/linux/wayland/overlay_output.h"
#include "platform/linux/x11/keyboard_holder_x11.h"

namespace glowdeck::platform {

namespace {

class PlasmaDesktop final : public Desktop {
 public:
  PlasmaDesktop() : hotkeys_(hotkey_notify()) {}

  const char* gdk_backend() const override { return "wayland"; }
  // Forked while the program has no other thread.
  void before_threads() override { start_kwin_guard(); }
  // The layout KWin has active labels the input reader's keys.
  void started() override { watch_kde_keyboard_layout(); }
  OverlaySurface overlay_surface() const override {
    return {false, make_layer_overlay, layer_overlay_input_changed};
  }

  // KWin reports the position; the buttons come from the overlay's own
  // events, which it receives only while it takes pointer input (drawing).
  void overlay_made(GtkWindow*, GtkWidget* view) override {
    if (GdkMonitor* monitor = overlay_monitor(gdk_display_get_default())) {
      GdkRectangle area{};
      gdk_monitor_get_geometry(monitor, &area);
      pointer_.set_output(area.x, area.y, gdk_monitor_get_scale_factor(monitor));
      const char* model = gdk_monitor_get_model(monitor);
      write_log_line("the overlay covers the output at (" + std::to_string(area.x) + "," +
                     std::to_string(area.y) + ") " + std::to_string(area.width) + "x" +
                     std::to_string(area.height) + (model ? std::string(" (") + model + ")" : ""));
    }
    auto on_button = +[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
      // A double click's extra event is no new press.
      if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
        static_cast<KwinPointer*>(data)->set_button(event->button, event->type == GDK_BUTTON_PRESS);
      }
      return FALSE;  // the page sees the event as well
    };
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), &pointer_);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), &pointer_);
    if (auto started = pointer_.start(); !started) {
      write_log_line("the pointer cannot be read from KWin: " + started.error());
    }
  }

  // A button held as the overlay lets go of the pointer sends it no release.
  void overlay_takes_pointer(bool takes) override {
    if (!takes) pointer_.release_buttons();
  }

  DesktopLimits limits() override {
    if (input_reader_running()) {
      return {{"Plasma: a KWin script reports the pointer, the input reader the clicks and the "
               "keys typed into every application"},
              {}};
    }
    return {{"Plasma: a KWin script reports the pointer but cannot see the mouse buttons, so "
             "clicks make a pulse only while F2 or F3 is held; keys typed into GTK 3 and X11 "
             "(Xwayland) applications show"},
            {"On Plasma the spotlight follows the pointer through a KWin script, which cannot see "
             "the mouse buttons: clicks make a pulse only while F2 or F3 is held. Keys typed into "
             "GTK 3 and X11 (Xwayland) applications show."}};
  }

  Status register_hotkey(const Hotkey& hotkey) override { return hotkeys_.register_hotkey(hotkey); }

  bool wants_input_reader() const override { return true; }

  // KWin's pointer with Xwayland's keys and the accessibility bus's; without
  // Xwayland the accessibility bus's keys alone.
  Result<std::unique_ptr<InputProbe>> open_input_probe() override {
    return open_native_wayland_probe([this] { return pointer_.read(); },
                                     [this] { return open_keyboard_holder(); });
  }

  std::unique_ptr<KeyboardHolder> open_keyboard_holder() override {
    return keyboard_holder_told_by(
        [] {
          return FocusAnswer{true, kwin_active_window_pid()};
        },
        open_x11_keyboard_holder());
  }

  void stop() override {
    pointer_.stop();
    hotkeys_.release();
    disarm_kwin_guard();  // all let go of above
  }

 private:
  KGlobalAccelHotkeys hotkeys_;
  KwinPointer pointer_;
};

}  // namespace

bool plasma_desktop_fits(const Session& session) {
  return session.kind == SessionKind::WaylandLayerShell && session.kde;
}

std::unique_ptr<Desktop> open_plasma_desktop() { return std::make_unique<PlasmaDesktop>(); }

}  // namespace glowdeck::platform
