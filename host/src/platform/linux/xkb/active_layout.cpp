#include "platform/linux/xkb/active_layout.h"

#include <atomic>

namespace glowdeck::platform {

namespace {

std::atomic<std::uint32_t> g_active_layout{0};

}  // namespace

void set_active_layout(std::uint32_t index) {
  g_active_layout.store(index, std::memory_order_relaxed);
}

std::uint32_t active_layout() { return g_active_layout.load(std::memory_order_relaxed); }

}  // namespace glowdeck::platform
