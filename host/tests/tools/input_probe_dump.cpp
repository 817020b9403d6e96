// Prints what the X11 input probe reads, one line for every line on stdin:
//   pointer <ok> <x> <y> <left> <right> <middle> keys <codes> went <codes>
// where <codes> lists virtual-key codes in hex joined by commas ("-" for
// none): the keys down, then the keys that went down since the previous line.
// Used by the end-to-end tests of the probe, which drive keys and buttons with
// XTest and compare.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/linux/x11/input_probe.h"

namespace {

std::string codes(const glowdeck::VirtualKeyStates& states) {
  std::string out;
  for (std::size_t vk = 0; vk < states.size(); ++vk) {
    if (!states[vk]) continue;
    char code[8];
    std::snprintf(code, sizeof code, "%s%02zx", out.empty() ? "" : ",", vk);
    out += code;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

int main() {
  auto probe = glowdeck::platform::open_x11_input_probe({});
  if (!probe) {
    std::fprintf(stderr, "%s\n", probe.error().c_str());
    return 1;
  }
  glowdeck::KeyReading keys;
  for (std::string line; std::getline(std::cin, line);) {
    const auto pointer = probe.value()->read_pointer();
    probe.value()->read_key_states(keys);
    std::printf("pointer %d %d %d %d %d %d keys %s went %s\n", pointer.position_ok ? 1 : 0,
                pointer.x, pointer.y, pointer.left ? 1 : 0, pointer.right ? 1 : 0,
                pointer.middle ? 1 : 0, codes(keys.down).c_str(), codes(keys.went_down).c_str());
    std::fflush(stdout);
  }
  return 0;
}
