#include "platform/linux/xkb/xkb_virtual_keys.h"

#include <utility>

#include <array>

namespace glowdeck::platform {

namespace {

struct NamedKey {
  std::string_view name;
  std::uint8_t vk;
};

// Positions as a US keyboard labels them, and the code Windows gives each.
// Aliases that some keycode sets use as the real name are listed too.
constexpr NamedKey kNamedKeys[] = {
    {"ESC", 0x1B},  {"TLDE", 0xC0}, {"AE11", 0xBD}, {"AE12", 0xBB}, {"BKSP", 0x08}, {"TAB", 0x09},
    {"AD11", 0xDB}, {"AD12", 0xDD}, {"BKSL", 0xDC}, {"AC12", 0xDC}, {"CAPS", 0x14}, {"AC10", 0xBA},
    {"AC11", 0xDE}, {"RTRN", 0x0D}, {"LFSH", 0xA0}, {"LSGT", 0xE2}, {"AB08", 0xBC}, {"AB09", 0xBE},
    {"AB10", 0xBF}, {"RTSH", 0xA1}, {"LCTL", 0xA2}, {"LWIN", 0x5B}, {"LMTA", 0x5B}, {"LALT", 0xA4},
    {"SPCE", 0x20}, {"RALT", 0xA5}, {"ALGR", 0xA5}, {"RWIN", 0x5C}, {"RMTA", 0x5C}, {"COMP", 0x5D},
    {"MENU", 0x5D}, {"RCTL", 0xA3}, {"PRSC", 0x2C}, {"SCLK", 0x91}, {"PAUS", 0x13}, {"INS", 0x2D},
    {"HOME", 0x24}, {"PGUP", 0x21}, {"DELE", 0x2E}, {"END", 0x23},  {"PGDN", 0x22}, {"UP", 0x26},
    {"LEFT", 0x25}, {"DOWN", 0x28}, {"RGHT", 0x27}, {"NMLK", 0x90}, {"KPDV", 0x6F}, {"KPMU", 0x6A},
    {"KPSU", 0x6D}, {"KPAD", 0x6B}, {"KPEN", 0x0D}, {"KPDL", 0x6E}, {"KPEQ", 0x92},
};

// Rows of the main block, left to right, with the letter or digit each
// position carries on a US layout (its virtual-key code).
constexpr std::string_view kDigitRow = "1234567890";  // AE01..AE10
constexpr std::string_view kTopRow = "QWERTYUIOP";    // AD01..AD10
constexpr std::string_view kHomeRow = "ASDFGHJKL";    // AC01..AC09
constexpr std::string_view kBottomRow = "ZXCVBNM";    // AB01..AB07

// "AE01" -> 1, for a two-letter prefix followed by two digits.
std::optional<int> numbered(std::string_view name, std::string_view prefix) {
  if (name.size() != 4 || name.substr(0, 2) != prefix) return std::nullopt;
  const char tens = name[2];
  const char ones = name[3];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
  return (tens - '0') * 10 + (ones - '0');
}

std::optional<std::uint8_t> in_row(std::string_view name, std::string_view prefix,
                                   std::string_view row) {
  const auto n = numbered(name, prefix);
  if (!n || *n < 1 || *n > static_cast<int>(row.size())) return std::nullopt;
  return static_cast<std::uint8_t>(row[static_cast<std::size_t>(*n - 1)]);
}

}  // namespace

std::optional<std::uint8_t> virtual_key_from_xkb_name(std::string_view name) {
  if (auto vk = in_row(name, "AE", kDigitRow)) return vk;
  if (auto vk = in_row(name, "AD", kTopRow)) return vk;
  if (auto vk = in_row(name, "AC", kHomeRow)) return vk;
  if (auto vk = in_row(name, "AB", kBottomRow)) return vk;
  if (const auto n = numbered(name, "FK"); n && *n >= 1 && *n <= 24) {
    return static_cast<std::uint8_t>(0x70 + *n - 1);  // VK_F1..VK_F24
  }
  // The keypad digits keep their numpad codes whatever the NumLock state.
  if (name.size() == 3 && name.substr(0, 2) == "KP" && name[2] >= '0' && name[2] <= '9') {
    return static_cast<std::uint8_t>(0x60 + (name[2] - '0'));
  }
  for (const auto& key : kNamedKeys) {
    if (key.name == name) return key.vk;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> virtual_key_from_keysym(std::uint32_t keysym) {
  // Letters, digits and function keys in their ranges (xkbcommon's numbers).
  if (keysym >= 0x61 && keysym <= 0x7A) return static_cast<std::uint8_t>(keysym - 0x61 + 0x41);
  if (keysym >= 0x41 && keysym <= 0x5A) return static_cast<std::uint8_t>(keysym);
  if (keysym >= 0x30 && keysym <= 0x39) return static_cast<std::uint8_t>(keysym);
  if (keysym >= 0xFFBE && keysym <= 0xFFD1)
    return static_cast<std::uint8_t>(keysym - 0xFFBE + 0x70);
  if (keysym >= 0xFFB0 && keysym <= 0xFFB9)
    return static_cast<std::uint8_t>(keysym - 0xFFB0 + 0x60);
  static constexpr std::pair<std::uint32_t, std::uint8_t> kKeys[] = {
      {0xFF1B, 0x1B},
      {0xFF08, 0x08},
      {0xFF09, 0x09},
      {0xFE20, 0x09},
      {0xFF0D, 0x0D},
      {0xFF8D, 0x0D},
      {0x0020, 0x20},
      {0xFFE5, 0x14},
      {0xFFE1, 0xA0},
      {0xFFE2, 0xA1},
      {0xFFE3, 0xA2},
      {0xFFE4, 0xA3},
      {0xFFE9, 0xA4},
      {0xFFEA, 0xA5},
      {0xFE03, 0xA5},
      {0xFFEB, 0x5B},
      {0xFFEC, 0x5C},
      {0xFFE7, 0x5B},
      {0xFFE8, 0x5C},
      {0xFF67, 0x5D},
      {0xFF61, 0x2C},
      {0xFF14, 0x91},
      {0xFF13, 0x13},
      {0xFF63, 0x2D},
      {0xFFFF, 0x2E},
      {0xFF50, 0x24},
      {0xFF57, 0x23},
      {0xFF55, 0x21},
      {0xFF56, 0x22},
      {0xFF51, 0x25},
      {0xFF52, 0x26},
      {0xFF53, 0x27},
      {0xFF54, 0x28},
      {0xFF7F, 0x90},
      {0xFFAF, 0x6F},
      {0xFFAA, 0x6A},
      {0xFFAD, 0x6D},
      {0xFFAB, 0x6B},
      {0xFFAE, 0x6E},
      {0xFFBD, 0x92},
      // US punctuation, each with its shifted symbol.
      {0x60, 0xC0},
      {0x7E, 0xC0},
      {0x2D, 0xBD},
      {0x5F, 0xBD},
      {0x3D, 0xBB},
      {0x2B, 0xBB},
      {0x5B, 0xDB},
      {0x7B, 0xDB},
      {0x5D, 0xDD},
      {0x7D, 0xDD},
      {0x5C, 0xDC},
      {0x7C, 0xDC},
      {0x3B, 0xBA},
      {0x3A, 0xBA},
      {0x27, 0xDE},
      {0x22, 0xDE},
      {0x2C, 0xBC},
      {0x3C, 0xBC},
      {0x2E, 0xBE},
      {0x3E, 0xBE},
      {0x2F, 0xBF},
      {0x3F, 0xBF},
      // The shifted digits.
      {0x21, 0x31},
      {0x40, 0x32},
      {0x23, 0x33},
      {0x24, 0x34},
      {0x25, 0x35},
      {0x5E, 0x36},
      {0x26, 0x37},
      {0x2A, 0x38},
      {0x28, 0x39},
      {0x29, 0x30},
  };
  for (const auto& [sym, vk] : kKeys) {
    if (sym == keysym) return vk;
  }
  return std::nullopt;
}

}  // namespace glowdeck::platform
