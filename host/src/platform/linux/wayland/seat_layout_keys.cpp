#include "platform/linux/wayland/seat_layout_keys.h"

#include <xkbcommon/xkbcommon.h>

#include <string>

#include "base/log.h"
#include "platform/linux/xkb/active_layout.h"
#include "platform/linux/xkb/layout_keys.h"

namespace glowdeck::platform {

namespace {

// What labels the keys, as the log says it.
std::string layout_text(xkb_keymap* keymap, std::uint32_t layout) {
  const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap);
  if (count == 0) return "a keymap without layouts";
  const char* name = xkb_keymap_layout_get_name(keymap, layout % count);
  return std::string(name != nullptr && *name != '\0' ? name : "an unnamed layout") +
         " (layout " + std::to_string(layout % count + 1) + " of " + std::to_string(count) + ")";
}

// A virtual keyboard (wtype, an on-screen keyboard) sends a keymap of its
// own, whose keys have made-up names in place of positions; it says nothing
// of the user's layout.
bool names_positions(xkb_keymap* keymap) {
  return xkb_keymap_key_by_name(keymap, "AC01") != XKB_KEYCODE_INVALID &&
         xkb_keymap_key_by_name(keymap, "AD01") != XKB_KEYCODE_INVALID;
}

}  // namespace

SeatLayoutKeys::SeatLayoutKeys(const VirtualKeysByKeycode& fallback) : keys_(fallback) {}

SeatLayoutKeys::~SeatLayoutKeys() = default;

const VirtualKeysByKeycode& SeatLayoutKeys::current() {
  bool changed = false;
  if (!opened_) {
    opened_ = true;
    seat_ = open_seat_keymap();
    changed = seat_ != nullptr;
  } else if (seat_ && seat_->refresh()) {
    changed = true;
  }
  if (!seat_ || seat_->keymap() == nullptr) return keys_;
  if (changed) {
    usable_ = names_positions(seat_->keymap());
    if (!usable_ && !said_unusable_) {
      said_unusable_ = true;
      write_log_line("keyboard layout: a keymap without key positions came (a virtual "
                     "keyboard's); the keys keep the labels of the layout before it");
    }
  }
  if (!usable_) return keys_;
  const std::uint32_t layout = active_layout();
  if (layout != layout_) changed = true;
  if (!changed) return keys_;
  layout_ = layout;
  keys_ = layout_virtual_keys(seat_->keymap(), layout);
  // The same keymap comes again each time the seat's keyboard changes back
  // from another (a virtual one): said once.
  if (std::string text = layout_text(seat_->keymap(), layout); text != said_) {
    said_ = std::move(text);
    write_log_line("keyboard layout: keys labelled by " + said_);
  }
  return keys_;
}

}  // namespace glowdeck::platform
