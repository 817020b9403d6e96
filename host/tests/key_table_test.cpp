#include <gtest/gtest.h>

#include <map>
#include <string>

#include "input/key_table.h"

namespace glowdeck {
namespace {

Key nth(int index) { return static_cast<Key>(index); }

// The whole virtual-key table: these codes have a member, every other code none.
// clang-format off
std::map<int, Key> expected_table() {
  std::map<int, Key> table = {
      {0x08, Key::Backspace}, {0x09, Key::Tab}, {0x0D, Key::Enter}, {0x14, Key::CapsLock},
      {0x1B, Key::Escape}, {0x20, Key::Space}, {0x21, Key::PageUp}, {0x22, Key::PageDown},
      {0x23, Key::End}, {0x24, Key::Home}, {0x25, Key::Left}, {0x26, Key::Up},
      {0x27, Key::Right}, {0x28, Key::Down}, {0x2D, Key::Insert}, {0x2E, Key::Delete},
      {0x5B, Key::LMeta}, {0x5C, Key::RMeta}, {0x6A, Key::NumpadMultiply},
      {0x6B, Key::NumpadAdd}, {0x6D, Key::NumpadSubtract}, {0x6E, Key::NumpadDecimal},
      {0x6F, Key::NumpadDivide}, {0x92, Key::NumpadEquals}, {0xA0, Key::LShift},
      {0xA1, Key::RShift}, {0xA2, Key::LControl}, {0xA3, Key::RControl}, {0xA4, Key::LAlt},
      {0xA5, Key::RAlt}, {0xBA, Key::Semicolon}, {0xBB, Key::Equal}, {0xBC, Key::Comma},
      {0xBD, Key::Minus}, {0xBE, Key::Dot}, {0xBF, Key::Slash}, {0xC0, Key::Grave},
      {0xDB, Key::LeftBracket}, {0xDC, Key::BackSlash}, {0xDD, Key::RightBracket},
      {0xDE, Key::Apostrophe},
  };
  for (int i = 0; i < 10; ++i) table[0x30 + i] = nth(static_cast<int>(Key::Key0) + i);
  for (int i = 0; i < 26; ++i) table[0x41 + i] = nth(static_cast<int>(Key::A) + i);
  for (int i = 0; i < 10; ++i) table[0x60 + i] = nth(static_cast<int>(Key::Numpad0) + i);
  for (int i = 0; i < 20; ++i) table[0x70 + i] = nth(static_cast<int>(Key::F1) + i);
  return table;
}

// clang-format on

TEST(KeyTableTest, EveryVirtualKeyCodeMapsAsTheTableSays) {
  const auto table = expected_table();
  ASSERT_EQ(table.size(), 107u);
  for (int vk = 0; vk < 256; ++vk) {
    const auto it = table.find(vk);
    if (it == table.end()) {
      EXPECT_EQ(key_from_virtual_key(vk), std::nullopt) << "vk " << vk;
    } else {
      EXPECT_EQ(key_from_virtual_key(vk), it->second) << "vk " << vk;
    }
  }
  EXPECT_EQ(key_from_virtual_key(-1), std::nullopt);
  EXPECT_EQ(key_from_virtual_key(256), std::nullopt);
}

TEST(KeyTableTest, MembersAreNamedInEnumerationOrder) {
  // clang-format off
  const char* names[] = {
      "Key0", "Key1", "Key2", "Key3", "Key4", "Key5", "Key6", "Key7", "Key8", "Key9",
      "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
      "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
      "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
      "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
      "Escape", "Space", "LControl", "RControl", "LShift", "RShift", "LAlt", "RAlt",
      "Command", "LOption", "ROption", "LMeta", "RMeta", "Enter", "Up", "Down", "Left",
      "Right", "Backspace", "CapsLock", "Tab", "Home", "End", "PageUp", "PageDown", "Insert",
      "Delete", "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6",
      "Numpad7", "Numpad8", "Numpad9", "NumpadSubtract", "NumpadAdd", "NumpadDivide",
      "NumpadMultiply", "NumpadEquals", "NumpadEnter", "NumpadDecimal", "Grave", "Minus",
      "Equal", "LeftBracket", "RightBracket", "BackSlash", "Semicolon", "Apostrophe", "Comma",
      "Dot", "Slash"};
  // clang-format on
  ASSERT_EQ(std::size(names), kKeyCount);
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    EXPECT_EQ(key_name(nth(static_cast<int>(i))), names[i]) << i;
  }
}

TEST(KeyTableTest, EveryMemberHasItsLabel) {
  const std::map<Key, std::string> symbols = {
      {Key::Escape, "Esc"},
      {Key::Space, "Space"},
      {Key::LControl, "Ctrl"},
      {Key::RControl, "Ctrl"},
      {Key::LShift, "Shift"},
      {Key::RShift, "Shift"},
      {Key::LAlt, "Alt"},
      {Key::RAlt, "Alt"},
      {Key::Command, "\xE2\x8C\x98"},
      {Key::LMeta, "\xE2\x8C\x98"},
      {Key::RMeta, "\xE2\x8C\x98"},
      {Key::Enter, "Return"},
      {Key::Up, "\xE2\x86\x91"},
      {Key::Down, "\xE2\x86\x93"},
      {Key::Left, "\xE2\x86\x90"},
      {Key::Right, "\xE2\x86\x92"},
      {Key::Backspace, "\xE2\x8C\xAB"},
      {Key::Tab, "Tab"},
  };
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    const Key key = nth(static_cast<int>(i));
    const auto it = symbols.find(key);
    const std::string expected = it != symbols.end() ? it->second : std::string(key_name(key));
    EXPECT_EQ(key_label(key), expected) << key_name(key);
  }
  // Spot checks of the "own name" rule.
  EXPECT_EQ(key_label(Key::Key7), "Key7");
  EXPECT_EQ(key_label(Key::BackSlash), "BackSlash");
  EXPECT_EQ(key_label(Key::NumpadAdd), "NumpadAdd");
}

}  // namespace
}  // namespace glowdeck
