// The key enumeration, its virtual-key table and the labels shown on screen.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string_view>

namespace glowdeck {

// 111 members, in this order.
enum class Key : std::uint8_t {
  Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
  Escape, Space, LControl, RControl, LShift, RShift, LAlt, RAlt, Command, LOption, ROption,
  LMeta, RMeta, Enter, Up, Down, Left, Right, Backspace, CapsLock, Tab, Home, End, PageUp,
  PageDown, Insert, Delete,
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadSubtract, NumpadAdd, NumpadDivide, NumpadMultiply, NumpadEquals, NumpadEnter,
  NumpadDecimal, Grave, Minus, Equal, LeftBracket, RightBracket, BackSlash, Semicolon,
  Apostrophe, Comma, Dot, Slash,
};

inline constexpr std::size_t kKeyCount = 111;

using KeySet = std::bitset<kKeyCount>;

std::optional<Key> key_from_virtual_key(int virtual_key);
// The member's name as written in the enumeration ("Key7", "BackSlash").
std::string_view key_name(Key key);
// The label sent to the pages (UTF-8).
std::string_view key_label(Key key);

}  // namespace glowdeck
