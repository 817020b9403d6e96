// Which layout of the keymap is active, as the desktop says (GNOME's
// extension, KDE's keyboard layout service, sway's IPC). Set from the UI
// thread, read by the keyboard sampler's probe.
#pragma once

#include <cstdint>

namespace glowdeck::platform {

void set_active_layout(std::uint32_t index);

// Counted from 0; 0 until a desktop has said otherwise.
std::uint32_t active_layout();

}  // namespace glowdeck::platform
