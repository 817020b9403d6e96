#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/linux/sway/sway_layout.h"

namespace glowdeck::platform {
namespace {

TEST(SwayLayoutTest, TheActiveLayoutOfTheFirstKeyboard) {
  const struct {
    const char* reply;
    std::optional<std::uint32_t> layout;
  } cases[] = {
      {R"([{"type":"pointer"},{"type":"keyboard","xkb_active_layout_index":1},
           {"type":"keyboard","xkb_active_layout_index":0}])", 1u},
      {R"([{"type":"keyboard"}])", std::nullopt},  // a keyboard without layouts (virtual)
      {R"([{"type":"keyboard","xkb_active_layout_index":-1}])", std::nullopt},
      {R"([{"type":"keyboard","xkb_active_layout_index":"1"}])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"type":"keyboard"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sway_active_layout_of_inputs(c.reply), c.layout) << c.reply;
}

TEST(SwayLayoutTest, OnlyALayoutSwitchOrANewKeymapOfAKeyboardCounts) {
  const struct {
    const char* event;
    std::optional<std::uint32_t> layout;
  } cases[] = {
      {R"({"change":"xkb_layout","input":{"type":"keyboard","xkb_active_layout_index":2}})", 2u},
      {R"({"change":"xkb_keymap","input":{"type":"keyboard","xkb_active_layout_index":0}})", 0u},
      {R"({"change":"added","input":{"type":"keyboard","xkb_active_layout_index":1}})",
       std::nullopt},
      {R"({"change":"xkb_layout","input":{"type":"touch","xkb_active_layout_index":1}})",
       std::nullopt},
      {R"({"change":"xkb_layout"})", std::nullopt},
      {"[1,", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sway_active_layout_of_event(c.event), c.layout) << c.event;
}

}  // namespace
}  // namespace glowdeck::platform
