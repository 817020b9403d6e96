#include <gtest/gtest.h>

#include "base/identity.h"
#include "recording_shell.h"
#include "tray/tray.h"

namespace glowdeck {
namespace {

using testing::has_call;
using testing::RecordingShell;
using Calls = std::vector<std::string>;

const Calls kBuildCalls = {
    "create_menu_item tray-toggle",
    "create_menu_item tray-spotlight",
    "create_menu_item tray-clear",
    "create_menu_item tray-settings",
    "create_separator",
    "create_menu_item tray-about",
    "create_menu_item tray-quit",
    "create_menu tray-about,-,tray-toggle,tray-spotlight,tray-clear,tray-settings,-,tray-quit",
    "default_window_icon",
    "create_tray_icon main-tray",
};

TEST(BuildTrayTest, CreatesItemsMenuAndIconInOrder) {
  RecordingShell shell;
  ASSERT_TRUE(build_tray(shell));
  EXPECT_EQ(shell.calls(), kBuildCalls);

  ASSERT_TRUE(shell.tray);
  EXPECT_EQ(shell.tray->id, "main-tray");
  EXPECT_TRUE(shell.tray->left_button_opens_menu);
  EXPECT_EQ(shell.tray->icon.rgba.size(), 4096u);
  ASSERT_TRUE(shell.tray->on_menu);

  const struct {
    const char* id;
    std::string label;
    bool enabled;
  } expected[] = {
      {"tray-about", "VEXA Glowdeck " + std::string(kVersion), false},
      {"", "", true},
      {"tray-toggle", "Hi\xE1\xBB\x87n / \xE1\xBA\xA8n overlay (F5)", true},
      {"tray-spotlight", "B\xE1\xBA\xADt / t\xE1\xBA\xAFt spotlight (F1)", true},
      {"tray-clear", "Xo\xC3\xA1 h\xC3\xACnh v\xE1\xBA\xBD + m\xC5\xA9i t\xC3\xAAn (F4)", true},
      {"tray-settings", "Settings\xE2\x80\xA6 (F6)", true},
      {"", "", true},
      {"tray-quit", "Quit", true},
  };
  const auto& items = shell.tray->menu.items;
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].separator, expected[i].id[0] == '\0') << i;
    EXPECT_EQ(items[i].id, expected[i].id) << i;
    EXPECT_EQ(items[i].label, expected[i].label) << i;
    EXPECT_EQ(items[i].enabled, expected[i].enabled) << i;
  }
}

TEST(BuildTrayTest, TheFirstFailedCreationEndsItWithThatError) {
  for (std::size_t failing = 0; failing < kBuildCalls.size(); ++failing) {
    if (kBuildCalls[failing] == "default_window_icon") continue;  // cannot fail, only be absent
    RecordingShell shell;
    shell.fail(kBuildCalls[failing]);
    const Status status = build_tray(shell);
    ASSERT_FALSE(status) << kBuildCalls[failing];
    EXPECT_EQ(status.error(), "scripted failure: " + kBuildCalls[failing]);
    const Calls expected(kBuildCalls.begin(), kBuildCalls.begin() + failing + 1);
    EXPECT_EQ(shell.calls(), expected);
  }
}

TEST(BuildTrayTest, NoDefaultWindowIconIsFatal) {
  RecordingShell shell;
  shell.icon.reset();
  const Status status = build_tray(shell);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "default window icon must be present");
  EXPECT_FALSE(has_call(shell.calls(), "create_tray_icon main-tray"));
}

TEST(OnTrayMenuTest, EachItemActsByItsExactIdentifier) {
  const struct {
    const char* id;
    bool overlay_exists;
    Calls calls;
  } cases[] = {
      {"tray-toggle", true, {"window main", "is_visible main", "hide main"}},
      {"tray-toggle", false, {"window main"}},
      {"tray-spotlight", true, {"window main", "emit toggle-spotlight null"}},
      {"tray-spotlight", false, {"window main"}},
      {"tray-clear", true, {"window main", "emit clear-annotations null"}},
      {"tray-clear", false, {"window main"}},
      {"tray-settings", true, {"window settings", "show settings", "focus settings"}},
      {"tray-settings", false, {"window settings", "show settings", "focus settings"}},
      {"tray-quit", true, {"request_exit 0"}},
      {"tray-about", true, {}},
      {"TRAY-QUIT", true, {}},
      {"tray-quit ", true, {}},
      {"", true, {}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    if (!c.overlay_exists) shell.windows.erase("main");
    on_tray_menu(shell, c.id);
    EXPECT_EQ(shell.calls(), c.calls) << '"' << c.id << '"';
  }
}

TEST(OnTrayMenuTest, FailedStepsArePassedOver) {
  RecordingShell shell;
  shell.fail("show");
  shell.visible = Result<bool>::success(false);
  on_tray_menu(shell, "tray-settings");
  on_tray_menu(shell, "tray-toggle");
  EXPECT_EQ(shell.calls(), (Calls{"window settings", "show settings", "focus settings",
                                  "window main", "is_visible main", "show main"}));
}

TEST(OnTrayMenuTest, QuitEndsTheProcessWithCodeZeroWhenTheLoopCannotTakeTheRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RecordingShell shell;
  shell.fail("request_exit");
  EXPECT_EXIT(on_tray_menu(shell, "tray-quit"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace glowdeck
