#include "platform/linux/xkb/layout_keys.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/xkb/xkb_virtual_keys.h"

namespace glowdeck::platform {

namespace {

bool is_letter_code(std::uint8_t vk) { return vk >= 0x41 && vk <= 0x5A; }

// The punctuation keys of a US keyboard: 0xBA-0xC0 and 0xDB-0xDE, and the
// extra key beside the left Shift.
bool is_punctuation_code(std::uint8_t vk) {
  return (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDE) || vk == 0xE2;
}

// The US key of a punctuation mark typed unshifted there; a shifted mark
// (AZERTY's ':') does not count, or two keys would share one code.
std::optional<std::uint8_t> us_punctuation_key(std::uint32_t keysym) {
  switch (keysym) {
    case XKB_KEY_grave: return 0xC0;
    case XKB_KEY_minus: return 0xBD;
    case XKB_KEY_equal: return 0xBB;
    case XKB_KEY_bracketleft: return 0xDB;
    case XKB_KEY_bracketright: return 0xDD;
    case XKB_KEY_backslash: return 0xDC;
    case XKB_KEY_semicolon: return 0xBA;
    case XKB_KEY_apostrophe: return 0xDE;
    case XKB_KEY_comma: return 0xBC;
    case XKB_KEY_period: return 0xBE;
    case XKB_KEY_slash: return 0xBF;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint8_t> virtual_key_in_layout(std::optional<std::uint8_t> position,
                                                  std::uint32_t keysym) {
  if (!position || !(is_letter_code(*position) || is_punctuation_code(*position))) return position;
  if (keysym >= XKB_KEY_a && keysym <= XKB_KEY_z) {
    return static_cast<std::uint8_t>(keysym - XKB_KEY_a + 0x41);
  }
  if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) return static_cast<std::uint8_t>(keysym);
  if (const auto mark = us_punctuation_key(keysym)) return mark;
  return position;
}

VirtualKeysByKeycode layout_virtual_keys(xkb_keymap* keymap, std::uint32_t group) {
  VirtualKeysByKeycode table{};
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap);
       keycode <= xkb_keymap_max_keycode(keymap) && keycode < table.size(); ++keycode) {
    const char* name = xkb_keymap_key_get_name(keymap, keycode);
    if (name == nullptr) continue;
    const auto position = virtual_key_from_xkb_name(name);
    if (!position) continue;
    std::uint32_t keysym = XKB_KEY_NoSymbol;
    if (const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
        layouts > 0) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap, keycode, group % layouts, 0, &syms) == 1) {
        keysym = syms[0];
      }
    }
    if (const auto vk = virtual_key_in_layout(position, keysym)) table[keycode] = *vk;
  }
  return table;
}

}  // namespace glowdeck::platform
