#include "input/probe_access.h"

#include <chrono>
#include <string>
#include <thread>

#include "base/log.h"

namespace glowdeck {

std::unique_ptr<InputProbe> open_input_probe_patiently(Shell& shell, std::string_view sampler) {
  // Emitting made-up samples (a pointer parked at 0,0, no keys) would look
  // like real input to the page, so the sampler waits for a probe instead.
  bool reported = false;
  for (;;) {
    auto probe = shell.open_input_probe();
    if (probe && probe.value()) return std::move(probe).value();
    if (!reported) {
      const std::string reason = probe ? "no probe" : probe.error();
      write_log_line(std::string(sampler) + " thread cannot read input (" + reason +
                     "), retrying every second");
      reported = true;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace glowdeck
