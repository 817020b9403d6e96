// A pointer position that a desktop reports on one thread (a D-Bus
// callback's) and the pointer sampler reads on its own: both coordinates in
// one atomic word, so no reading mixes two reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace glowdeck::platform {

class SharedPosition {
 public:
  void store(std::int32_t x, std::int32_t y) {
    packed_.store(static_cast<std::int64_t>(
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
                      static_cast<std::uint32_t>(y)),
                  std::memory_order_relaxed);
    known_.store(true, std::memory_order_release);
  }

  // Unknown again, until the next report.
  void forget() { known_.store(false, std::memory_order_release); }

  // Nothing before the first report.
  std::optional<std::pair<std::int32_t, std::int32_t>> load() const {
    if (!known_.load(std::memory_order_acquire)) return std::nullopt;
    const auto packed = static_cast<std::uint64_t>(packed_.load(std::memory_order_relaxed));
    return std::pair{static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)),
                     static_cast<std::int32_t>(static_cast<std::uint32_t>(packed))};
  }

 private:
  std::atomic<bool> known_{false};
  std::atomic<std::int64_t> packed_{0};  // x in the high half, y in the low half
};

}  // namespace glowdeck::platform
