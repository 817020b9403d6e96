#include "input/key_table.h"

#include <array>

namespace glowdeck {

namespace {

// clang-format off
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "Key0", "Key1", "Key2", "Key3", "Key4", "Key5", "Key6", "Key7", "Key8", "Key9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
    "Escape", "Space", "LControl", "RControl", "LShift", "RShift", "LAlt", "RAlt",
    "Command", "LOption", "ROption", "LMeta", "RMeta", "Enter", "Up", "Down", "Left", "Right",
    "Backspace", "CapsLock", "Tab", "Home", "End", "PageUp", "PageDown", "Insert", "Delete",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
    "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9",
    "NumpadSubtract", "NumpadAdd", "NumpadDivide", "NumpadMultiply", "NumpadEquals",
    "NumpadEnter", "NumpadDecimal", "Grave", "Minus", "Equal", "LeftBracket", "RightBracket",
    "BackSlash", "Semicolon", "Apostrophe", "Comma", "Dot", "Slash",
};
// clang-format on
static_assert(static_cast<std::size_t>(Key::Slash) + 1 == kKeyCount);

Key offset(Key first, int by) { return static_cast<Key>(static_cast<int>(first) + by); }

}  // namespace

// clang-format off
std::optional<Key> key_from_virtual_key(int vk) {
  if (vk >= 0x30 && vk <= 0x39) return offset(Key::Key0, vk - 0x30);
  if (vk >= 0x41 && vk <= 0x5A) return offset(Key::A, vk - 0x41);
  if (vk >= 0x60 && vk <= 0x69) return offset(Key::Numpad0, vk - 0x60);
  if (vk >= 0x70 && vk <= 0x83) return offset(Key::F1, vk - 0x70);
  switch (vk) {
    case 0x08: return Key::Backspace;
    case 0x09: return Key::Tab;
    case 0x0D: return Key::Enter;
    case 0x14: return Key::CapsLock;
    case 0x1B: return Key::Escape;
    case 0x20: return Key::Space;
    case 0x21: return Key::PageUp;
    case 0x22: return Key::PageDown;
    case 0x23: return Key::End;
    case 0x24: return Key::Home;
    case 0x25: return Key::Left;
    case 0x26: return Key::Up;
    case 0x27: return Key::Right;
    case 0x28: return Key::Down;
    case 0x2D: return Key::Insert;
    case 0x2E: return Key::Delete;
    case 0x5B: return Key::LMeta;
    case 0x5C: return Key::RMeta;
    case 0x6A: return Key::NumpadMultiply;
    case 0x6B: return Key::NumpadAdd;
    case 0x6D: return Key::NumpadSubtract;
    case 0x6E: return Key::NumpadDecimal;
    case 0x6F: return Key::NumpadDivide;
    case 0x92: return Key::NumpadEquals;
    case 0xA0: return Key::LShift;
    case 0xA1: return Key::RShift;
    case 0xA2: return Key::LControl;
    case 0xA3: return Key::RControl;
    case 0xA4: return Key::LAlt;
    case 0xA5: return Key::RAlt;
    case 0xBA: return Key::Semicolon;
    case 0xBB: return Key::Equal;
    case 0xBC: return Key::Comma;
    case 0xBD: return Key::Minus;
    case 0xBE: return Key::Dot;
    case 0xBF: return Key::Slash;
    case 0xC0: return Key::Grave;
    case 0xDB: return Key::LeftBracket;
    case 0xDC: return Key::BackSlash;
    case 0xDD: return Key::RightBracket;
    case 0xDE: return Key::Apostrophe;
    default: return std::nullopt;
  }
}

// clang-format on

std::string_view key_name(Key key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// clang-format off
std::string_view key_label(Key key) {
  switch (key) {
    case Key::Escape: return "Esc";
    case Key::LControl:
    case Key::RControl: return "Ctrl";
    case Key::LShift:
    case Key::RShift: return "Shift";
    case Key::LAlt:
    case Key::RAlt: return "Alt";
    case Key::Command:
    case Key::LMeta:
    case Key::RMeta: return "\u2318";
    case Key::Enter: return "Return";
    case Key::Up: return "\u2191";
    case Key::Down: return "\u2193";
    case Key::Left: return "\u2190";
    case Key::Right: return "\u2192";
    case Key::Backspace: return "\u232B";
    default: return key_name(key);  // Space, Tab and the rest: their own name
  }
}
// clang-format on

}  // namespace glowdeck
