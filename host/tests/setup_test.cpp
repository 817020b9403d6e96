#include <gtest/gtest.h>

#include <fstream>

#include "main/setup.h"
#include "recording_shell.h"
#include "temp_dir.h"

namespace glowdeck {
namespace {

using testing::has_call;
using testing::RecordingShell;
using Calls = std::vector<std::string>;

// The calls of a full start, up to the samplers, with a fresh config home.
Calls start_calls(const std::string& app_dir) {
  return {
      "roaming_data_dir",
      "temp_dir",
      "set_app_dir " + app_dir,
      "window main",
      "primary_monitor main",
      "set_size main 1920x1080",
      "set_position main 0,0",
      "set_always_on_top main true",
      "set_ignore_mouse main true",
      "register_hotkey F1",
      "register_hotkey F2",
      "register_hotkey F3",
      "register_hotkey F4",
      "register_hotkey F5",
      "register_hotkey F6",
      "window onboarding",
      "show onboarding",
      "focus onboarding",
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
}

Calls prefix(const Calls& calls, std::size_t n) {
  return Calls(calls.begin(),
               calls.begin() + static_cast<std::ptrdiff_t>(std::min(n, calls.size())));
}

// A successful start leaves two sampler threads running for the rest of the
// test program; its shell is never freed, and the threads park at the probe.
TEST(SetupTest, RunsTheStepsInOrderAndStartsBothSamplers) {
  testing::TempDir temp;
  auto* shell = new RecordingShell;
  shell->roaming = temp.path() / "config";
  shell->park_probe_openings = true;
  const std::string app_dir = (temp.path() / "config" / "com.vexa.glowdeck").string();

  ::testing::internal::CaptureStderr();
  const Status status = run_setup(*shell);
  const bool samplers_up = shell->wait_for([](const auto& calls) {
    return std::count(calls.begin(), calls.end(), "open_input_probe") == 2;
  });
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(status) << status.error();
  ASSERT_TRUE(samplers_up);
  const Calls calls = shell->calls();
  const Calls expected = start_calls(app_dir);
  EXPECT_EQ(prefix(calls, expected.size()), expected);
  // After the tray: the pointer thread's scale query and both probe openings.
  const Calls rest(calls.begin() + static_cast<std::ptrdiff_t>(expected.size()), calls.end());
  EXPECT_EQ(rest.size(), 3u);
  EXPECT_TRUE(has_call(rest, "scale_factor main"));
  EXPECT_TRUE(std::filesystem::is_directory(app_dir));
  EXPECT_NE(log.find("[vexa-glowdeck] monitor: pos=(0,0) size=(1920x1080) scale=1\n"),
            std::string::npos);
  EXPECT_NE(log.find("[vexa-glowdeck] mouse thread up, scale=1\n"), std::string::npos);
  EXPECT_NE(log.find("[vexa-glowdeck] keyboard thread up\n"), std::string::npos);
}

TEST(SetupTest, FatalStepsEndItWithTheirErrorBeforeTheLaterSteps) {
  testing::TempDir temp;
  const Calls full = start_calls((temp.path() / "vexa-glowdeck").string());
  const auto index_of = [&](const std::string& call) {
    return static_cast<std::size_t>(std::find(full.begin(), full.end(), call) - full.begin());
  };
  const struct {
    const char* what;
    const char* failing;
    bool main_missing;
    bool icon_missing;
    std::string error;
    std::size_t calls_made;
  } cases[] = {
      {"no overlay window", nullptr, true, false,
       "the main window declared in the window configuration must exist",
       index_of("window main") + 1},
      {"click-through", "set_ignore_mouse", false, false,
       "scripted failure: set_ignore_mouse main true", index_of("set_ignore_mouse main true") + 1},
      {"hotkey F4 taken", "register_hotkey F4", false, false,
       "scripted failure: register_hotkey F4", index_of("register_hotkey F4") + 1},
      {"a menu item", "create_menu_item tray-quit", false, false,
       "scripted failure: create_menu_item tray-quit", index_of("create_menu_item tray-quit") + 1},
      {"the tray icon", "create_tray_icon", false, false,
       "scripted failure: create_tray_icon main-tray", index_of("create_tray_icon main-tray") + 1},
      {"no default icon", nullptr, false, true, "default window icon must be present",
       index_of("default_window_icon") + 1},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    shell.temp = temp.path();  // no roaming folder: the temporary-directory fallback
    if (c.failing) shell.fail(c.failing);
    if (c.main_missing) shell.windows.erase("main");
    if (c.icon_missing) shell.icon.reset();
    shell.park_probe_openings = true;
    ::testing::internal::CaptureStderr();
    const Status status = run_setup(shell);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error(), c.error) << c.what;
    EXPECT_EQ(shell.calls(), prefix(full, c.calls_made)) << c.what;
  }
}

// Asked for before anything else opens, so that the samplers' probes find it.
TEST(SetupTest, TheInputReaderIsAskedForRightAfterTheDataDirectoryWhenSwitchedOn) {
  testing::TempDir temp;
  const auto app_dir = temp.path() / "config" / "com.vexa.glowdeck";
  std::filesystem::create_directories(app_dir);
  std::ofstream(app_dir / "input-reader");
  RecordingShell shell;
  shell.roaming = temp.path() / "config";
  shell.fail("set_ignore_mouse");
  ::testing::internal::CaptureStderr();
  ASSERT_FALSE(run_setup(shell));
  ::testing::internal::GetCapturedStderr();
  const Calls calls = shell.calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[2], "set_app_dir " + app_dir.string());
  EXPECT_EQ(calls[3], "use_input_reader");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "use_input_reader"), 1);
}

TEST(SetupTest, NonFatalFailuresLetTheStartGoOn) {
  testing::TempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  auto* shell = new RecordingShell;
  // The data directory cannot be created under a regular file; placing the
  // overlay, keeping it on top and showing the welcome fail too.
  shell->roaming = temp.path() / "file" / "sub";
  shell->monitor = Result<std::optional<Monitor>>::success(std::nullopt);
  shell->fail("set_always_on_top");
  shell->fail("show onboarding");
  shell->fail("focus onboarding");
  shell->park_probe_openings = true;

  ::testing::internal::CaptureStderr();
  const Status status = run_setup(*shell);
  const bool samplers_up = shell->wait_for([](const auto& calls) {
    return std::count(calls.begin(), calls.end(), "open_input_probe") == 2;
  });
  const std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(samplers_up);
  const Calls calls = shell->calls();
  EXPECT_TRUE(has_call(calls, "show onboarding"));  // no flag could be there
  EXPECT_TRUE(has_call(calls, "create_tray_icon main-tray"));
  EXPECT_FALSE(has_call(calls, "set_size main 1920x1080"));
  EXPECT_EQ(log.rfind("[vexa-glowdeck] no primary monitor\n", 0), 0u) << log;
}

TEST(SetupTest, AFlagFromAnEarlierRunKeepsTheWelcomeClosed) {
  testing::TempDir temp;
  std::filesystem::create_directories(temp.path() / "com.vexa.glowdeck");
  std::ofstream(temp.path() / "com.vexa.glowdeck" / "onboarded") << "1";
  auto* shell = new RecordingShell;
  shell->roaming = temp.path();
  shell->park_probe_openings = true;
  ::testing::internal::CaptureStderr();
  const Status status = run_setup(*shell);
  shell->wait_for([](const auto& calls) {
    return std::count(calls.begin(), calls.end(), "open_input_probe") == 2;
  });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(status);
  EXPECT_FALSE(has_call(shell->calls(), "window onboarding"));
}

}  // namespace
}  // namespace glowdeck
