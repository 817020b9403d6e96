// The keymap the compositor gives the program's own keyboard
// (wl_keyboard.keymap), on a Wayland connection of the keyboard sampler's
// own: a new keymap arrives whenever the user's layouts change.
#pragma once

#include <memory>

struct xkb_keymap;

namespace glowdeck::platform {

class SeatKeymap {
 public:
  virtual ~SeatKeymap() = default;
  // Takes, without waiting, what the compositor sent since the previous
  // call; true when a new keymap came.
  virtual bool refresh() = 0;
  // The latest keymap; none before the compositor sent one.
  virtual xkb_keymap* keymap() const = 0;
};

// None without a Wayland display, a seat or a keyboard; the reason is logged.
std::unique_ptr<SeatKeymap> open_seat_keymap();

}  // namespace glowdeck::platform
