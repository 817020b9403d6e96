#include <gtest/gtest.h>

#include "hotkeys/hotkeys.h"
#include "recording_shell.h"

namespace glowdeck {
namespace {

using testing::RecordingShell;
using Calls = std::vector<std::string>;

Hotkey key(HotkeyCode code, Modifiers modifiers = {}) { return Hotkey{modifiers, code}; }

constexpr auto kDown = HotkeyState::Pressed;
constexpr auto kUp = HotkeyState::Released;

TEST(RegisterHotkeysTest, RegistersF1ToF6InOrderWithoutModifiers) {
  RecordingShell shell;
  ASSERT_TRUE(register_hotkeys(shell));
  const Calls expected = {"register_hotkey F1", "register_hotkey F2", "register_hotkey F3",
                          "register_hotkey F4", "register_hotkey F5", "register_hotkey F6"};
  EXPECT_EQ(shell.calls(), expected);
}

TEST(RegisterHotkeysTest, StopsAtTheFirstFailureAndReturnsItsError) {
  RecordingShell shell;
  shell.fail("register_hotkey F3");
  const Status status = register_hotkeys(shell);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "scripted failure: register_hotkey F3");
  const Calls expected = {"register_hotkey F1", "register_hotkey F2", "register_hotkey F3"};
  EXPECT_EQ(shell.calls(), expected);
}

TEST(OnHotkeyTest, EachKeyAndStateActsAsTheTableSays) {
  const struct {
    Hotkey hotkey;
    HotkeyState state;
    Calls calls;  // after the lookup of the overlay
  } cases[] = {
      {key(HotkeyCode::F1), kDown, {"emit toggle-spotlight null"}},
      {key(HotkeyCode::F1), kUp, {}},
      {key(HotkeyCode::F2),
       kDown,
       {"set_ignore_mouse main false", "focus main", "emit annotation-mode true"}},
      {key(HotkeyCode::F2), kUp, {"set_ignore_mouse main true", "emit annotation-mode false"}},
      {key(HotkeyCode::F3),
       kDown,
       {"set_ignore_mouse main false", "focus main", "emit paint-mode true"}},
      {key(HotkeyCode::F3), kUp, {"set_ignore_mouse main true", "emit paint-mode false"}},
      {key(HotkeyCode::F4), kDown, {"emit clear-annotations null"}},
      {key(HotkeyCode::F4), kUp, {}},
      {key(HotkeyCode::F5), kDown, {"is_visible main", "hide main"}},
      {key(HotkeyCode::F5), kUp, {}},
      {key(HotkeyCode::F6), kDown, {"window settings", "show settings", "focus settings"}},
      {key(HotkeyCode::F6), kUp, {}},
      // Reported only while the desktop keeps the keyboard from a drawing overlay.
      {key(HotkeyCode::Escape), kDown, {"emit clear-annotations null"}},
      {key(HotkeyCode::Escape), kUp, {}},
      {key(HotkeyCode::Other), kDown, {}},
      {key(HotkeyCode::F1, Modifiers{true, false, false, false}), kDown, {}},
      {key(HotkeyCode::F2, Modifiers{false, true, false, false}), kDown, {}},
      {key(HotkeyCode::F6, Modifiers{false, false, true, false}), kDown, {}},
      {key(HotkeyCode::F5, Modifiers{false, false, false, true}), kDown, {}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    on_hotkey(shell, c.hotkey, c.state);
    Calls expected = {"window main"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(shell.calls(), expected)
        << static_cast<int>(c.hotkey.code) << " " << static_cast<int>(c.state);
  }
}

TEST(OnHotkeyTest, AFailedStepDoesNotStopTheNext) {
  const struct {
    HotkeyCode code;
    HotkeyState state;
    Calls calls;
  } cases[] = {
      {HotkeyCode::F2,
       kDown,
       {"window main", "set_ignore_mouse main false", "focus main", "emit annotation-mode true"}},
      {HotkeyCode::F2,
       kUp,
       {"window main", "set_ignore_mouse main true", "emit annotation-mode false"}},
      {HotkeyCode::F3,
       kDown,
       {"window main", "set_ignore_mouse main false", "focus main", "emit paint-mode true"}},
      {HotkeyCode::F6,
       kDown,
       {"window main", "window settings", "show settings", "focus settings"}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    shell.fail("set_ignore_mouse");
    shell.fail("focus");
    shell.fail("show");
    shell.fail("emit");
    on_hotkey(shell, key(c.code), c.state);
    EXPECT_EQ(shell.calls(), c.calls) << static_cast<int>(c.code);
  }
}

TEST(OnHotkeyTest, WithoutAnOverlayEveryNotificationIsIgnored) {
  for (const auto code : {HotkeyCode::F1, HotkeyCode::F2, HotkeyCode::F3, HotkeyCode::F4,
                          HotkeyCode::F5, HotkeyCode::F6}) {
    for (const auto state : {kDown, kUp}) {
      RecordingShell shell;
      shell.windows.erase("main");
      on_hotkey(shell, key(code), state);
      EXPECT_EQ(shell.calls(), Calls{"window main"}) << static_cast<int>(code);
    }
  }
}

TEST(OnHotkeyTest, F6WithoutASettingsWindowDoesNothing) {
  RecordingShell shell;
  shell.windows.erase("settings");
  on_hotkey(shell, key(HotkeyCode::F6), kDown);
  EXPECT_EQ(shell.calls(), (Calls{"window main", "window settings"}));
}

TEST(ToggleOverlayTest, HidesWhenVisibleOrUnknownAndShowsWhenHidden) {
  const struct {
    Result<bool> visible;
    const char* action;
  } cases[] = {
      {Result<bool>::success(true), "hide main"},
      {Result<bool>::success(false), "show main"},
      {Result<bool>::failure("no answer"), "hide main"},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    shell.visible = c.visible;
    toggle_overlay_visibility(shell, WindowHandle{"main"});
    EXPECT_EQ(shell.calls(), (Calls{"is_visible main", c.action}));
  }
}

}  // namespace
}  // namespace glowdeck
