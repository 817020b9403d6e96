#include "platform/linux/other_wayland/other_wayland_desktop.h"

#include "platform/linux/x11/x11_desktop.h"

namespace glowdeck::platform {

namespace {

class OtherWaylandDesktop final : public X11Desktop {
 public:
  OtherWaylandDesktop() : X11Desktop(true) {}

  DesktopLimits limits() override {
    return {{"Wayland session: the pointer and the keys are only seen while an X11 window has "
             "the pointer or the focus"},
            {"This is a Wayland session: the spotlight and the keystrokes follow the pointer and "
             "the keys only over X11 (XWayland) windows."}};
  }
};

}  // namespace

bool other_wayland_desktop_fits(const Session& session) { return session.kind != SessionKind::X11; }

std::unique_ptr<Desktop> open_other_wayland_desktop() {
  return std::make_unique<OtherWaylandDesktop>();
}

}  // namespace glowdeck::platform
