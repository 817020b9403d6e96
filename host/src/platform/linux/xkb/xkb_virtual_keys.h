// Windows virtual-key codes for XKB key names. A key name (<AC01>, <LFSH>)
// names a physical position, so the code of a key does not depend on the
// letters of the active layout: the key that is A on a US layout is 0x41
// under any layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace glowdeck::platform {

// The virtual-key code of the key at the named position (the name without
// angle brackets, at most 4 characters), or none for positions that have no
// virtual key.
std::optional<std::uint8_t> virtual_key_from_xkb_name(std::string_view name);

// The virtual-key code of the key that gives `keysym` on a US layout (the
// symbols of a shifted key count for that key), or none. For keys whose
// position is unknown: a virtual keyboard (on-screen, remote, scripted)
// numbers its keys in a keymap of its own.
std::optional<std::uint8_t> virtual_key_from_keysym(std::uint32_t keysym);

}  // namespace glowdeck::platform
