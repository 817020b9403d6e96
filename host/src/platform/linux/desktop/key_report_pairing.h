// One key press reported by two sources: an Xwayland application's key is
// seen by the X11 probe first and reported on the accessibility bus later,
// sometimes much later on a busy machine. Each bus report of a key is paired
// with one press the X server showed of it not yet paired; a report left
// without one is a key typed into a Wayland application.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

namespace glowdeck::platform {

class KeyReportPairing {
 public:
  using Clock = std::chrono::steady_clock;

  // Long enough for a bus report delayed by a loaded machine; a Wayland key
  // pressed this soon after the same key in an X11 application without a bus
  // bridge is the one lost.
  static constexpr auto kWindow = std::chrono::milliseconds(1500);

  // The X server showed `vk` pressed at `at`.
  void pressed_on_x11(std::uint8_t vk, Clock::time_point at);

  // The bus reported `vk` at `at`: true when no press of the X server is left
  // to pair it with, so that it counts as a key of its own.
  bool counts_from_bus(std::uint8_t vk, Clock::time_point at);

 private:
  struct Unpaired {
    int presses = 0;
    Clock::time_point last{};
  };
  std::array<Unpaired, 256> unpaired_{};
};

}  // namespace glowdeck::platform
