#include "hotkeys/hotkeys.h"

#include "windows/window_config.h"

namespace glowdeck {

namespace {

// F2 and F3: while held, the overlay takes the mouse and the keyboard so the
// page can draw and see Escape; the release makes it click-through again.
void hold_mode(Shell& shell, const WindowHandle& overlay, std::string_view event,
               HotkeyState state) {
  if (state == HotkeyState::Pressed) {
    (void)shell.set_ignore_mouse(overlay, false);
    (void)shell.focus(overlay);
    (void)shell.emit(event, "true");
  } else {
    (void)shell.set_ignore_mouse(overlay, true);
    (void)shell.emit(event, "false");
  }
}

}  // namespace

Status register_hotkeys(Shell& shell) {
  constexpr HotkeyCode kKeys[] = {HotkeyCode::F1, HotkeyCode::F2, HotkeyCode::F3,
                                  HotkeyCode::F4, HotkeyCode::F5, HotkeyCode::F6};
  for (const HotkeyCode code : kKeys) {
    Hotkey hotkey;
    hotkey.code = code;
    if (auto s = shell.register_hotkey(hotkey); !s) return s;
  }
  return Status::success();
}

void on_hotkey(Shell& shell, const Hotkey& hotkey, HotkeyState state) {
  const auto overlay = shell.window(kOverlayLabel);
  if (!overlay) return;  // every key, F6 included, needs the overlay
  if (!hotkey.modifiers.empty()) return;

  const bool pressed = state == HotkeyState::Pressed;
  switch (hotkey.code) {
    case HotkeyCode::F1:
      if (pressed) (void)shell.emit("toggle-spotlight", "null");
      break;
    case HotkeyCode::F2:
      hold_mode(shell, *overlay, "annotation-mode", state);
      break;
    case HotkeyCode::F3:
      hold_mode(shell, *overlay, "paint-mode", state);
      break;
    case HotkeyCode::F4:
      if (pressed) (void)shell.emit("clear-annotations", "null");
      break;
    case HotkeyCode::F5:
      if (pressed) toggle_overlay_visibility(shell, *overlay);
      break;
    case HotkeyCode::F6:
      if (pressed) show_settings_window(shell);
      break;
    case HotkeyCode::Escape:
      // What the page does with an Escape it sees while a drawing mode is on.
      if (pressed) (void)shell.emit("clear-annotations", "null");
      break;
    case HotkeyCode::Other:
      break;
  }
}

void toggle_overlay_visibility(Shell& shell, const WindowHandle& overlay) {
  // A failed query counts as visible: hiding is the safer guess for an
  // overlay that might be covering the screen.
  const auto visible = shell.is_visible(overlay);
  if (!visible || visible.value()) {
    (void)shell.hide(overlay);
  } else {
    (void)shell.show(overlay);
  }
}

void show_settings_window(Shell& shell) {
  const auto settings = shell.window(kSettingsLabel);
  if (!settings) return;
  (void)shell.show(*settings);
  (void)shell.focus(*settings);
}

}  // namespace glowdeck
