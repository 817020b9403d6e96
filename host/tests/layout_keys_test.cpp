#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "platform/linux/xkb/layout_keys.h"

namespace glowdeck::platform {
namespace {

using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;

Keymap compile(const char* layouts) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
  Keymap keymap(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
                &xkb_keymap_unref);
  xkb_context_unref(context);
  return keymap;
}

// Linux input codes, as the input reader gives them: XKB numbers keys 8 higher.
constexpr int kQ = 16, kW = 17, kY = 21, kZ = 44, kA = 30, kM = 50, kSemicolon = 39,
              kComma = 51, kPeriod = 52, kDigit1 = 2, kMinus = 12, kF1 = 59, kLeftShift = 42,
              kKeypad7 = 71, kLeftBracket = 26, kApostrophe = 40;

struct Case {
  const char* layouts;
  std::uint32_t group;
  int code;
  int vk;
};

TEST(LayoutKeysTest, KeysTakeTheCodeOfWhatTheyTypeInTheActiveLayout) {
  const Case cases[] = {
      {"us", 0, kQ, 'Q'}, {"us", 0, kA, 'A'}, {"us", 0, kSemicolon, 0xBA},
      {"us", 0, kDigit1, '1'}, {"us", 0, kF1, 0x70}, {"us", 0, kLeftShift, 0xA0},
      {"us", 0, kKeypad7, 0x67},
      // German: Y and Z change places; ß and ö keep their positions' codes.
      {"de", 0, kY, 'Z'}, {"de", 0, kZ, 'Y'}, {"de", 0, kMinus, 0xBD}, {"de", 0, kSemicolon, 0xBA},
      // French: A/Q and Z/W change places, M moves beside L, the comma
      // takes the US M key, and the digit row stays digits.
      {"fr", 0, kQ, 'A'}, {"fr", 0, kA, 'Q'}, {"fr", 0, kW, 'Z'}, {"fr", 0, kZ, 'W'},
      {"fr", 0, kSemicolon, 'M'}, {"fr", 0, kM, 0xBC}, {"fr", 0, kComma, 0xBA},
      {"fr", 0, kPeriod, 0xBE}, {"fr", 0, kDigit1, '1'},
      // Dvorak: punctuation where US has letters.
      {"us(dvorak)", 0, kQ, 0xDE}, {"us(dvorak)", 0, kW, 0xBC}, {"us(dvorak)", 0, kSemicolon, 'S'},
      {"us(dvorak)", 0, kLeftBracket, 0xBF}, {"us(dvorak)", 0, kApostrophe, 0xBD},
      // Cyrillic letters keep their positions' codes, as Windows does.
      {"ru", 0, kQ, 'Q'}, {"ru", 0, kSemicolon, 0xBA},
      // Two layouts: the second one counts once it is the active one.
      {"us,fr", 0, kQ, 'Q'}, {"us,fr", 1, kQ, 'A'}, {"us,fr", 1, kSemicolon, 'M'},
      // A group past the last wraps around.
      {"us,fr", 2, kQ, 'Q'},
  };
  for (const Case& c : cases) {
    const Keymap keymap = compile(c.layouts);
    ASSERT_TRUE(keymap) << c.layouts;
    const auto table = layout_virtual_keys(keymap.get(), c.group);
    EXPECT_EQ(virtual_key_of_linux_key(static_cast<std::uint16_t>(c.code), table),
              std::optional<std::uint8_t>(c.vk))
        << c.layouts << " group " << c.group << " code " << c.code;
  }
}

TEST(LayoutKeysTest, NoTwoKeysOfALatinLayoutShareALetter) {
  for (const char* layouts : {"us", "de", "fr", "us(dvorak)", "be", "ch"}) {
    const Keymap keymap = compile(layouts);
    ASSERT_TRUE(keymap) << layouts;
    const auto table = layout_virtual_keys(keymap.get(), 0);
    int seen[256] = {};
    for (const std::uint8_t vk : table) {
      if (vk >= 'A' && vk <= 'Z') ++seen[vk];
    }
    for (int letter = 'A'; letter <= 'Z'; ++letter) {
      EXPECT_EQ(seen[letter], 1) << layouts << " " << static_cast<char>(letter);
    }
  }
}

TEST(LayoutKeysTest, KeysWithoutAPositionCodeHaveNone) {
  EXPECT_EQ(virtual_key_in_layout(std::nullopt, XKB_KEY_a), std::nullopt);
  // Function keys keep theirs whatever a layout puts on them.
  EXPECT_EQ(virtual_key_in_layout(0x70, XKB_KEY_a), std::optional<std::uint8_t>(0x70));
}

}  // namespace
}  // namespace glowdeck::platform
