#include "platform/linux/desktop/key_report_pairing.h"

namespace glowdeck::platform {

void KeyReportPairing::pressed_on_x11(std::uint8_t vk, Clock::time_point at) {
  Unpaired& key = unpaired_[vk];
  if (at - key.last > kWindow) key.presses = 0;
  ++key.presses;
  key.last = at;
}

bool KeyReportPairing::counts_from_bus(std::uint8_t vk, Clock::time_point at) {
  Unpaired& key = unpaired_[vk];
  if (key.presses == 0 || at - key.last > kWindow) {
    key.presses = 0;
    return true;
  }
  --key.presses;
  return false;
}

}  // namespace glowdeck::platform
