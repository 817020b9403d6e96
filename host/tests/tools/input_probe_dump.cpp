// Prints what the X11 input probe reads, one line for every line on stdin:
//   pointer <ok> <x> <y> <left> <right> <middle> keys <vk>,<vk>,...
// (virtual-key codes in hex). Used by the keyboard-layout end-to-end test,
// which holds keys down with XTest and compares the codes.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/linux/x11_input_probe.h"

int main() {
  auto probe = glowdeck::open_x11_input_probe();
  if (!probe) {
    std::fprintf(stderr, "%s\n", probe.error().c_str());
    return 1;
  }
  for (std::string line; std::getline(std::cin, line);) {
    const auto pointer = probe.value()->read_pointer();
    glowdeck::VirtualKeyStates keys{};
    probe.value()->read_key_states(keys);
    std::string down;
    for (std::size_t vk = 0; vk < keys.size(); ++vk) {
      if (!keys[vk]) continue;
      char code[8];
      std::snprintf(code, sizeof code, "%s%02zx", down.empty() ? "" : ",", vk);
      down += code;
    }
    std::printf("pointer %d %d %d %d %d %d keys %s\n", pointer.position_ok ? 1 : 0, pointer.x,
                pointer.y, pointer.left ? 1 : 0, pointer.right ? 1 : 0, pointer.middle ? 1 : 0,
                down.c_str());
    std::fflush(stdout);
  }
  return 0;
}
