// Virtual-key codes by XKB keycode in the default keymap: the positions of
// the keys, the same under every layout (see xkb_virtual_keys.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "shell/result.h"

namespace glowdeck::platform {

// Index: the XKB keycode; 0: no virtual key there.
using VirtualKeysByKeycode = std::array<std::uint8_t, 256>;

// Fails only when no keymap can be had (no XKB data installed).
Result<VirtualKeysByKeycode> default_keymap_virtual_keys();

// The virtual-key code of a Linux input key code (KEY_A = 30), as the
// kernel's devices report it: XKB numbers the same keys 8 higher.
std::optional<std::uint8_t> virtual_key_of_linux_key(std::uint16_t code,
                                                     const VirtualKeysByKeycode& table);

}  // namespace glowdeck::platform
