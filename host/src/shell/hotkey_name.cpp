#include "shell/hotkey_name.h"

namespace glowdeck {

std::string hotkey_name(const Hotkey& hotkey) {
  std::string name;
  if (hotkey.modifiers.control) name += "Ctrl+";
  if (hotkey.modifiers.alt) name += "Alt+";
  if (hotkey.modifiers.shift) name += "Shift+";
  if (hotkey.modifiers.super) name += "Super+";
  switch (hotkey.code) {
    case HotkeyCode::F1:
      return name + "F1";
    case HotkeyCode::F2:
      return name + "F2";
    case HotkeyCode::F3:
      return name + "F3";
    case HotkeyCode::F4:
      return name + "F4";
    case HotkeyCode::F5:
      return name + "F5";
    case HotkeyCode::F6:
      return name + "F6";
    case HotkeyCode::Escape:
      return name + "Escape";
    case HotkeyCode::Other:
      break;
  }
  return name + "an unsupported key";
}

}  // namespace glowdeck
