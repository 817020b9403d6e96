// Virtual-key codes as the user's layout gives them, the way Windows
// numbers keys: the key that types a Latin letter is that letter's code
// wherever it sits (AZERTY's A is 0x41 at the US Q position), a letter or
// punctuation key that types one of the US punctuation marks is that mark's
// key, and every other key keeps the code of its position (digits, function
// keys, modifiers, the keypad, and the letters of non-Latin layouts).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/linux/xkb/default_keymap_keys.h"

struct xkb_keymap;

namespace glowdeck::platform {

// `position`: the code of the key's position (xkb_virtual_keys.h);
// `keysym`: what the key types unshifted in the active layout.
std::optional<std::uint8_t> virtual_key_in_layout(std::optional<std::uint8_t> position,
                                                  std::uint32_t keysym);

// Every key of `keymap` in its layout number `group` (counted from 0; a key
// with fewer layouts wraps around, as XKB does).
VirtualKeysByKeycode layout_virtual_keys(xkb_keymap* keymap, std::uint32_t group);

}  // namespace glowdeck::platform
