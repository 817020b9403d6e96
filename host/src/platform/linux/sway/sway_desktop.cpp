#include "platform/linux/sway/sway_desktop.h"

#include "platform/linux/reader/reader_link.h"
#include "platform/linux/sway/sway_hotkeys.h"
#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/wayland/keys_only_probe.h"
#include "platform/linux/wayland/layer_shell.h"
#include "platform/linux/x11/keyboard_holder_x11.h"

namespace glowdeck::platform {

namespace {

class SwayDesktop final : public Desktop {
 public:
  SwayDesktop() : hotkeys_(hotkey_notify()) {}

  const char* gdk_backend() const override { return "wayland"; }
  OverlaySurface overlay_surface() const override {
    return {false, make_layer_overlay, layer_overlay_input_changed};
  }
  bool pointer_unknown() const override { return true; }
  bool wants_input_reader() const override { return true; }

  DesktopLimits limits() override {
    if (input_reader_running()) {
      return {{"sway tells no program where the pointer is: the spotlight starts off and clicks "
               "make no pulse; F2 and F3 draw, and the input reader gives the keys typed into "
               "every application"},
              {"sway tells no program where the pointer is, so the spotlight starts off (F1 "
               "turns it on, but it cannot follow the pointer) and clicks make no pulse. Drawing "
               "with F2 and F3 works, and the keys typed into every application show."}};
    }
    return {{"sway tells no program where the pointer is: the spotlight starts off and clicks "
             "make no pulse; F2 and F3 draw, and keys typed into GTK 3 and X11 (Xwayland) "
             "applications show"},
            {"sway tells no program where the pointer is, so the spotlight starts off (F1 turns "
             "it on, but it cannot follow the pointer) and clicks make no pulse. Drawing with F2 "
             "and F3 works, and keys typed into GTK 3 and X11 (Xwayland) applications show."}};
  }

  Status register_hotkey(const Hotkey& hotkey) override { return hotkeys_.register_hotkey(hotkey); }

  // Xwayland's keys and the accessibility bus's; without Xwayland the
  // accessibility bus's alone.
  Result<std::unique_ptr<InputProbe>> open_input_probe() override {
    return open_native_wayland_probe({}, [this] { return open_keyboard_holder(); });
  }

  std::unique_ptr<KeyboardHolder> open_keyboard_holder() override {
    return keyboard_holder_told_by(
        [] {
          return FocusAnswer{true, sway_focused_pid()};
        },
        open_x11_keyboard_holder());
  }

 private:
  SwayHotkeys hotkeys_;
};

}  // namespace

bool sway_desktop_fits(const Session& session) {
  return session.kind == SessionKind::WaylandLayerShell && session.sway;
}

std::unique_ptr<Desktop> open_sway_desktop() { return std::make_unique<SwayDesktop>(); }

}  // namespace glowdeck::platform
