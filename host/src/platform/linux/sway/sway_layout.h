// The active keyboard layout as sway's IPC tells it
// (`xkb_active_layout_index` of a keyboard).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace glowdeck::platform {

inline constexpr std::uint32_t kSwayGetInputs = 100;
inline constexpr std::uint32_t kSwayInputEvent = 0x80000015;

// From the reply to GET_INPUTS: the first keyboard's; none without one.
std::optional<std::uint32_t> sway_active_layout_of_inputs(std::string_view reply);

// From an input event: a keyboard's layout switched or its keymap changed;
// none for any other event.
std::optional<std::uint32_t> sway_active_layout_of_event(std::string_view event);

}  // namespace glowdeck::platform
