#include "commands/input_reader_switch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "main/input_reader_command.h"
#include "recording_shell.h"
#include "temp_dir.h"

namespace glowdeck {
namespace {

namespace fs = std::filesystem;

TEST(InputReaderSwitch, OffByDefaultOnByTheFileOffAgainWithoutIt) {
  testing::TempDir temp;
  const fs::path dir = temp.path() / "missing" / "com.vexa.glowdeck";
  EXPECT_FALSE(input_reader_switched_on(dir));
  ASSERT_TRUE(switch_input_reader_on(dir));
  EXPECT_TRUE(fs::is_regular_file(dir / "input-reader"));
  EXPECT_TRUE(input_reader_switched_on(dir));
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  const auto removed = switch_input_reader_off(dir);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed.value());
  EXPECT_FALSE(input_reader_switched_on(dir));
  const auto again = switch_input_reader_off(dir);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.value());
  EXPECT_TRUE(fs::exists(dir)) << "the directory holds the other files";
}

TEST(InputReaderSwitch, AFileAnAdministratorMadeCountsWhateverItHolds) {
  testing::TempDir temp;
  std::ofstream(temp.path() / "input-reader");  // empty
  EXPECT_TRUE(input_reader_switched_on(temp.path()));
  ASSERT_TRUE(switch_input_reader_on(temp.path()));
  EXPECT_EQ(fs::file_size(temp.path() / "input-reader"), 0u) << "an existing switch is kept";
}

TEST(InputReaderSwitch, ADanglingLinkReadsOffAndIsRemoved) {
  testing::TempDir temp;
  fs::create_symlink(temp.path() / "nowhere", temp.path() / "input-reader");
  EXPECT_FALSE(input_reader_switched_on(temp.path()));
  const auto removed = switch_input_reader_off(temp.path());
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed.value());
  EXPECT_FALSE(fs::is_symlink(temp.path() / "input-reader"));
}

TEST(InputReaderSwitch, WhatCannotBeRemovedIsAnErrorAndStaysOn) {
  testing::TempDir temp;
  fs::create_directories(temp.path() / "input-reader" / "inside");
  const auto removed = switch_input_reader_off(temp.path());
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().find("cannot remove"), std::string::npos) << removed.error();
  EXPECT_TRUE(input_reader_switched_on(temp.path()));
}

TEST(InputReaderSwitch, TheCommandSaysWhatItDidAndFailsWithAnError) {
  testing::TempDir temp;
  const auto on = set_input_reader_switch(temp.path(), true);
  EXPECT_EQ(on.exit_status, 0);
  EXPECT_NE(on.out.find("The input reader is on"), std::string::npos) << on.out;
  EXPECT_EQ(on.err, "");
  const auto off = set_input_reader_switch(temp.path(), false);
  EXPECT_EQ(off.exit_status, 0);
  EXPECT_EQ(off.out,
            "The input reader is off: removed " + (temp.path() / "input-reader").string() + ".\n");
  const auto already = set_input_reader_switch(temp.path(), false);
  EXPECT_EQ(already.exit_status, 0);
  EXPECT_NE(already.out.find("was off already"), std::string::npos) << already.out;

  fs::create_directories(temp.path() / "input-reader" / "inside");
  const auto refused = set_input_reader_switch(temp.path(), false);
  EXPECT_NE(refused.exit_status, 0);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("vexa-glowdeck: cannot switch the input reader off: cannot remove"),
            std::string::npos)
      << refused.err;
}

TEST(InputReaderSwitch, ChosenInTheNoticeItIsSwitchedOnAndStartedUnlessTheFileCannotBeMade) {
  testing::TempDir temp;
  testing::RecordingShell shell;
  shell.set_app_dir(temp.path() / "com.vexa.glowdeck");
  ::testing::internal::CaptureStderr();
  choose_input_reader(shell);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[vexa-glowdeck] input reader switched on from the notification\n");
  EXPECT_TRUE(input_reader_switched_on(temp.path() / "com.vexa.glowdeck"));
  EXPECT_TRUE(testing::has_call(shell.calls(), "use_input_reader"));

  std::ofstream(temp.path() / "file") << "x";
  testing::RecordingShell blocked;
  blocked.set_app_dir(temp.path() / "file" / "com.vexa.glowdeck");
  ::testing::internal::CaptureStderr();
  choose_input_reader(blocked);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("[vexa-glowdeck] input reader not switched on: cannot create ", 0), 0u)
      << log;
  EXPECT_FALSE(testing::has_call(blocked.calls(), "use_input_reader"));
}

}  // namespace
}  // namespace glowdeck
