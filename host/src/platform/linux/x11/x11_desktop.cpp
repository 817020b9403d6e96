#include "platform/linux/x11/x11_desktop.h"

#include "platform/linux/reader/reader_probe.h"
#include "platform/linux/x11/input_probe.h"
#include "platform/linux/x11/keyboard_holder_x11.h"

namespace glowdeck::platform {

X11Desktop::X11Desktop(bool atspi_keys) : atspi_keys_(atspi_keys), hotkeys_(hotkey_notify()) {}

Status X11Desktop::register_hotkey(const Hotkey& hotkey) {
  return hotkeys_.register_hotkey(hotkey);
}

// Under Wayland (`atspi_keys_`) the input reader, where it runs, gives the
// keys; the pointer and its buttons are seen over X11 windows alone, so it
// gives no clicks.
Result<std::unique_ptr<InputProbe>> X11Desktop::open_input_probe() {
  if (!atspi_keys_) return open_x11_input_probe({[this] { return open_keyboard_holder(); }, false});
  return open_probe_with_input_reader(
      [this](bool atspi_keys) {
        return open_x11_input_probe({[this] { return open_keyboard_holder(); }, atspi_keys});
      },
      ReaderClicks::kNone);
}

bool X11Desktop::wants_input_reader() const { return atspi_keys_; }

std::unique_ptr<KeyboardHolder> X11Desktop::open_keyboard_holder() {
  return keyboard_holder_told_by({}, open_x11_keyboard_holder());
}

bool x11_desktop_fits(const Session& session) { return session.kind == SessionKind::X11; }

std::unique_ptr<Desktop> open_x11_desktop() { return std::make_unique<X11Desktop>(false); }

}  // namespace glowdeck::platform
