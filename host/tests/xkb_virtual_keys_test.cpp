#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/linux/xkb/xkb_virtual_keys.h"

namespace glowdeck::platform {
namespace {

// Every XKB key name that has a virtual key, as a US keyboard places them.
std::map<std::string, int> expected_names() {
  std::map<std::string, int> table = {
      {"ESC", 0x1B},  {"TLDE", 0xC0}, {"AE11", 0xBD}, {"AE12", 0xBB}, {"BKSP", 0x08},
      {"TAB", 0x09},  {"AD11", 0xDB}, {"AD12", 0xDD}, {"BKSL", 0xDC}, {"AC12", 0xDC},
      {"CAPS", 0x14}, {"AC10", 0xBA}, {"AC11", 0xDE}, {"RTRN", 0x0D}, {"LFSH", 0xA0},
      {"LSGT", 0xE2}, {"AB08", 0xBC}, {"AB09", 0xBE}, {"AB10", 0xBF}, {"RTSH", 0xA1},
      {"LCTL", 0xA2}, {"LWIN", 0x5B}, {"LMTA", 0x5B}, {"LALT", 0xA4}, {"SPCE", 0x20},
      {"RALT", 0xA5}, {"ALGR", 0xA5}, {"RWIN", 0x5C}, {"RMTA", 0x5C}, {"COMP", 0x5D},
      {"MENU", 0x5D}, {"RCTL", 0xA3}, {"PRSC", 0x2C}, {"SCLK", 0x91}, {"PAUS", 0x13},
      {"INS", 0x2D},  {"HOME", 0x24}, {"PGUP", 0x21}, {"DELE", 0x2E}, {"END", 0x23},
      {"PGDN", 0x22}, {"UP", 0x26},   {"LEFT", 0x25}, {"DOWN", 0x28}, {"RGHT", 0x27},
      {"NMLK", 0x90}, {"KPDV", 0x6F}, {"KPMU", 0x6A}, {"KPSU", 0x6D}, {"KPAD", 0x6B},
      {"KPEN", 0x0D}, {"KPDL", 0x6E}, {"KPEQ", 0x92},
  };
  const auto row = [&](const char* prefix, const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      char name[5];
      std::snprintf(name, sizeof name, "%s%02zu", prefix, i + 1);
      table[name] = keys[i];
    }
  };
  row("AE", "1234567890");
  row("AD", "QWERTYUIOP");
  row("AC", "ASDFGHJKL");
  row("AB", "ZXCVBNM");
  for (int i = 1; i <= 24; ++i) {
    char name[5];
    std::snprintf(name, sizeof name, "FK%02d", i);
    table[name] = 0x70 + i - 1;
  }
  for (int i = 0; i <= 9; ++i) table["KP" + std::to_string(i)] = 0x60 + i;
  return table;
}

TEST(XkbVirtualKeysTest, EveryNamedPositionHasItsVirtualKey) {
  for (const auto& [name, vk] : expected_names()) {
    EXPECT_EQ(virtual_key_from_xkb_name(name), std::optional<std::uint8_t>(vk)) << name;
  }
}

TEST(XkbVirtualKeysTest, EveryOtherNameHasNone) {
  // All names of up to four characters from the alphabet of key names.
  const auto table = expected_names();
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-";
  std::size_t mapped = 0;
  std::string name;
  const std::function<void(int)> walk = [&](int depth) {
    if (!name.empty()) {
      const auto vk = virtual_key_from_xkb_name(name);
      if (table.count(name)) {
        ++mapped;
      } else {
        EXPECT_EQ(vk, std::nullopt) << name;
      }
    }
    if (depth == 0) return;
    for (const char c : alphabet) {
      name.push_back(c);
      walk(depth - 1);
      name.pop_back();
    }
  };
  walk(4);
  EXPECT_EQ(mapped, table.size());
  for (const char* name : {"", "AE00", "AE13", "AC13", "AB11", "AD13", "FK00", "FK25", "KP10",
                           "I147", "LVL3", "MDSW", "HKTG", "AE1", "AE011", "ae01", "KP", "KPCO"}) {
    EXPECT_EQ(virtual_key_from_xkb_name(name), std::nullopt) << name;
  }
}

TEST(XkbVirtualKeysTest, SymbolsNameTheKeyOfAUsLayout) {
  const std::pair<std::uint32_t, std::optional<std::uint8_t>> cases[] = {
      {0x61, 0x41},
      {0x7A, 0x5A},
      {0x41, 0x41},
      {0x30, 0x30},
      {0x39, 0x39},
      {0x21, 0x31},
      {0x29, 0x30},
      {0x2F, 0xBF},
      {0x3F, 0xBF},
      {0x60, 0xC0},
      {0xFFBE, 0x70},
      {0xFFD1, 0x83},
      {0xFF0D, 0x0D},
      {0xFF1B, 0x1B},
      {0x20, 0x20},
      {0xFFE1, 0xA0},
      {0xFE03, 0xA5},
      {0xFF51, 0x25},
      {0xFFB5, 0x65},
      {0xFE20, 0x09},
      {0xE9, std::nullopt},  // é: no key of its own on a US layout
      {0x1000000 + 0x20AC, std::nullopt},
  };
  for (const auto& [keysym, vk] : cases) {
    EXPECT_EQ(virtual_key_from_keysym(keysym), vk) << std::hex << keysym;
  }
}

}  // namespace
}  // namespace glowdeck::platform
