#include <gtest/gtest.h>

#include "platform/linux/sway/sway_held_keys.h"

namespace glowdeck::platform {
namespace {

using Change = SwayHeldKeys::Change;
constexpr auto kDown = HotkeyState::Pressed;
constexpr auto kUp = HotkeyState::Released;

// The bindings sway runs for each order of a key around a hold (see sway's
// handle_key_event: a release binding runs only for the last key pressed),
// and what the program must be told.
TEST(SwayHeldKeysTest, EveryOrderAroundAHoldLeavesNoKeyDown) {
  using HotkeyCode::F2;
  using HotkeyCode::F5;
  struct Case {
    const char* order;
    std::vector<Change> sway_runs;
    std::vector<Change> told;
  };
  const Case cases[] = {
      {"alone", {{F2, kDown}, {F2, kUp}}, {{F2, kDown}, {F2, kUp}}},
      // +F2 +F5 -F5 -F2 and +F2 +F5 -F2 -F5: F2's release never comes.
      {"inside or outlasting", {{F2, kDown}, {F5, kDown}, {F5, kUp}},
       {{F2, kDown}, {F2, kUp}, {F5, kDown}, {F5, kUp}}},
      // +F5 +F2 -F5 -F2 and +F5 +F2 -F2 -F5: F5's release never comes.
      {"before", {{F5, kDown}, {F2, kDown}, {F2, kUp}},
       {{F5, kDown}, {F5, kUp}, {F2, kDown}, {F2, kUp}}},
      {"a held key repeats", {{F2, kDown}, {F2, kDown}, {F2, kDown}, {F2, kUp}},
       {{F2, kDown}, {F2, kUp}}},
      {"a late release of a key counted as up", {{F2, kDown}, {F5, kDown}, {F2, kUp}, {F5, kUp}},
       {{F2, kDown}, {F2, kUp}, {F5, kDown}, {F5, kUp}}},
  };
  for (const Case& c : cases) {
    SwayHeldKeys keys;
    std::vector<Change> told;
    for (const auto& [code, state] : c.sway_runs) {
      for (const Change& change : keys.on_binding(code, state)) told.push_back(change);
    }
    EXPECT_EQ(told, c.told) << c.order;
  }
}

}  // namespace
}  // namespace glowdeck::platform
