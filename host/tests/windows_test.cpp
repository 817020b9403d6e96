#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recording_shell.h"
#include "temp_dir.h"
#include "windows/placement.h"
#include "windows/welcome.h"
#include "windows/window_events.h"

namespace glowdeck {
namespace {

using testing::RecordingShell;
using Calls = std::vector<std::string>;

const WindowHandle kOverlay{"main"};

TEST(PlaceOverlayTest, LogsTheMonitorAndSizesBeforeMoving) {
  const struct {
    const char* what;
    Result<std::optional<Monitor>> monitor;
    std::vector<std::string> failing;
    const char* log;
    Calls calls;
  } cases[] = {
      {"placed at 150 %",
       Result<std::optional<Monitor>>::success(Monitor{{0, 0}, {1920, 1080}, 1.5}),
       {},
       "[vexa-glowdeck] monitor: pos=(0,0) size=(1920x1080) scale=1.5\n",
       {"primary_monitor main", "set_size main 1920x1080", "set_position main 0,0"}},
      {"a primary monitor off the origin",
       Result<std::optional<Monitor>>::success(Monitor{{-1280, 200}, {2560, 1440}, 1.0}),
       {},
       "[vexa-glowdeck] monitor: pos=(-1280,200) size=(2560x1440) scale=1\n",
       {"primary_monitor main", "set_size main 2560x1440", "set_position main -1280,200"}},
      {"the query fails",
       Result<std::optional<Monitor>>::failure("display gone"),
       {},
       "[vexa-glowdeck] primary_monitor err: display gone\n",
       {"primary_monitor main"}},
      {"no primary monitor",
       Result<std::optional<Monitor>>::success(std::nullopt),
       {},
       "[vexa-glowdeck] no primary monitor\n",
       {"primary_monitor main"}},
      {"resizing and moving fail",
       Result<std::optional<Monitor>>::success(Monitor{{0, 0}, {1366, 768}, 1.25}),
       {"set_size", "set_position"},
       "[vexa-glowdeck] monitor: pos=(0,0) size=(1366x768) scale=1.25\n"
       "[vexa-glowdeck] set_size failed: scripted failure: set_size main 1366x768\n"
       "[vexa-glowdeck] set_position failed: scripted failure: set_position main 0,0\n",
       {"primary_monitor main", "set_size main 1366x768", "set_position main 0,0"}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    shell.monitor = c.monitor;
    for (const auto& f : c.failing) shell.fail(f);
    ::testing::internal::CaptureStderr();
    place_overlay(shell, kOverlay);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log) << c.what;
    EXPECT_EQ(shell.calls(), c.calls) << c.what;
  }
}

TEST(WindowEventTest, OnlyClosingTheSettingsWindowIsTurnedIntoHiding) {
  const struct {
    const char* label;
    WindowEventKind kind;
    bool hide_fails;
    bool vetoed;
    Calls calls;
  } cases[] = {
      {"settings", WindowEventKind::CloseRequested, false, true, {"hide settings"}},
      {"settings", WindowEventKind::CloseRequested, true, true, {"hide settings"}},
      {"settings", WindowEventKind::Other, false, false, {}},
      {"main", WindowEventKind::CloseRequested, false, false, {}},
      {"onboarding", WindowEventKind::CloseRequested, false, false, {}},
      {"Settings", WindowEventKind::CloseRequested, false, false, {}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    if (c.hide_fails) shell.fail("hide");
    WindowEvent event;
    event.kind = c.kind;
    on_window_event(shell, WindowHandle{c.label}, event);
    EXPECT_EQ(event.close_vetoed, c.vetoed) << c.label;
    EXPECT_EQ(shell.calls(), c.calls) << c.label;
  }
}

TEST(WelcomeTest, OpensOnlyWhileTheFirstRunFlagIsAbsent) {
  testing::TempDir temp;
  const auto fresh = temp.path() / "fresh";
  const auto done = temp.path() / "done";
  std::filesystem::create_directories(done);
  std::ofstream(done / "onboarded") << "1";

  const struct {
    const char* what;
    std::filesystem::path app_dir;
    bool window_exists;
    const char* failing;
    Calls calls;
  } cases[] = {
      {"first run",
       fresh,
       true,
       nullptr,
       {"window onboarding", "show onboarding", "focus onboarding"}},
      {"showing fails, focus still tried",
       fresh,
       true,
       "show",
       {"window onboarding", "show onboarding", "focus onboarding"}},
      {"no onboarding window", fresh, false, nullptr, {"window onboarding"}},
      {"flag present", done, true, nullptr, {}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    if (!c.window_exists) shell.windows.erase("onboarding");
    if (c.failing) shell.fail(c.failing);
    open_welcome_if_first_run(shell, c.app_dir);
    EXPECT_EQ(shell.calls(), c.calls) << c.what;
  }
}

}  // namespace
}  // namespace glowdeck
