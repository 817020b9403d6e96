// The virtual keys of the user's layout on a Wayland desktop, kept current:
// the compositor's keymap for the program's own keyboard, in the layout the
// desktop says is active (xkb/active_layout.h). Used on the keyboard
// sampler's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/wayland/seat_keymap.h"
#include "platform/linux/xkb/default_keymap_keys.h"

namespace glowdeck::platform {

class SeatLayoutKeys {
 public:
  // `fallback`: the keys until, or unless, the compositor gives a keymap.
  explicit SeatLayoutKeys(const VirtualKeysByKeycode& fallback);
  ~SeatLayoutKeys();

  // Follows a new keymap or a switch of layout; cheap when nothing changed.
  const VirtualKeysByKeycode& current();

 private:
  VirtualKeysByKeycode keys_;
  std::unique_ptr<SeatKeymap> seat_;
  bool opened_ = false;
  bool usable_ = false;  // the latest keymap names the keys' positions
  bool said_unusable_ = false;
  std::uint32_t layout_ = 0;
  std::string said_;  // the layout the log last named
};

}  // namespace glowdeck::platform
