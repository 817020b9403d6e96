#include "platform/linux/sway/sway_held_keys.h"

#include <algorithm>

namespace glowdeck::platform {

std::vector<SwayHeldKeys::Change> SwayHeldKeys::on_binding(HotkeyCode code, HotkeyState state) {
  std::vector<Change> changes;
  const auto held = std::find(down_.begin(), down_.end(), code);
  if (state == HotkeyState::Released) {
    if (held == down_.end()) return changes;
    down_.erase(held);
    changes.emplace_back(code, HotkeyState::Released);
    return changes;
  }
  if (held != down_.end()) return changes;  // a held key's repeat: one press per hold
  for (const HotkeyCode earlier : down_) changes.emplace_back(earlier, HotkeyState::Released);
  down_.assign(1, code);
  changes.emplace_back(code, HotkeyState::Pressed);
  return changes;
}

}  // namespace glowdeck::platform
