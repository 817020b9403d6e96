#include <gtest/gtest.h>

#include "platform/linux/desktop/key_report_pairing.h"

namespace glowdeck::platform {
namespace {

using std::chrono::milliseconds;
using Clock = KeyReportPairing::Clock;
constexpr std::uint8_t kA = 0x41;
constexpr std::uint8_t kB = 0x42;

TEST(KeyReportPairingTest, EachBusReportPairsWithOnePressTheXServerShowed) {
  KeyReportPairing pairing;
  const auto t = Clock::now();
  pairing.pressed_on_x11(kA, t);
  pairing.pressed_on_x11(kA, t + milliseconds(40));
  // A loaded machine delays the bus well past a frame or two.
  EXPECT_FALSE(pairing.counts_from_bus(kA, t + milliseconds(600)));
  EXPECT_FALSE(pairing.counts_from_bus(kA, t + milliseconds(640)));
  // A third report has no press left: a key typed into a Wayland window.
  EXPECT_TRUE(pairing.counts_from_bus(kA, t + milliseconds(700)));
}

TEST(KeyReportPairingTest, ReportsOfOtherOrLongPastKeysCount) {
  KeyReportPairing pairing;
  const auto t = Clock::now();
  EXPECT_TRUE(pairing.counts_from_bus(kA, t));
  pairing.pressed_on_x11(kA, t);
  EXPECT_TRUE(pairing.counts_from_bus(kB, t + milliseconds(10)));
  // The X11 window had no bus bridge: its press must not swallow a later key.
  EXPECT_TRUE(pairing.counts_from_bus(kA, t + KeyReportPairing::kWindow + milliseconds(1)));
  pairing.pressed_on_x11(kA, t + milliseconds(5000));
  EXPECT_FALSE(pairing.counts_from_bus(kA, t + milliseconds(5100)));
}

}  // namespace
}  // namespace glowdeck::platform
