#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "commands/app_data.h"
#include "commands/dispatcher.h"
#include "recording_shell.h"
#include "temp_dir.h"

namespace glowdeck {
namespace {

using nlohmann::json;
using testing::RecordingShell;
namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AppDataTest, DirectoryIsTheRoamingFolderOrElseTheTemporaryFallback) {
  EXPECT_EQ(determine_app_dir(fs::path("/home/u/.config"), "/tmp"),
            fs::path("/home/u/.config/com.vexa.glowdeck"));
  EXPECT_EQ(determine_app_dir(std::nullopt, "/var/tmp"), fs::path("/var/tmp/vexa-glowdeck"));
  // A relative folder is no folder: it would depend on the working directory.
  EXPECT_EQ(determine_app_dir(fs::path("rel/config"), "/tmp"), fs::path("/tmp/vexa-glowdeck"));
  EXPECT_EQ(determine_app_dir(fs::path(), "/tmp"), fs::path("/tmp/vexa-glowdeck"));
}

TEST(AppDataTest, CreatingTheDirectoryMakesParentsAndAcceptsAnExistingOne) {
  testing::TempDir temp;
  const auto dir = temp.path() / "a" / "b" / "com.vexa.glowdeck";
  ASSERT_TRUE(create_app_dir(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(create_app_dir(dir));
}

TEST(AppDataTest, CreatingFailsWithTheSystemTextWhereAFileIsInTheWay) {
  testing::TempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  const Status under_file = create_app_dir(temp.path() / "file" / "sub");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory");
  const Status is_file = create_app_dir(temp.path() / "file");
  ASSERT_FALSE(is_file);
  EXPECT_EQ(is_file.error(), "Not a directory");
}

TEST(AppDataTest, FlagIsOneByteAndCountsWhenItsMetadataCanBeRead) {
  testing::TempDir temp;
  const auto dir = temp.path() / "config" / "com.vexa.glowdeck";
  EXPECT_FALSE(is_onboarded(dir));
  ASSERT_TRUE(complete_onboarding(dir));
  EXPECT_TRUE(is_onboarded(dir));
  EXPECT_EQ(read_all(dir / "onboarded"), "1");

  // An existing file is truncated and rewritten, again and again.
  std::ofstream(dir / "onboarded") << "something longer\n";
  ASSERT_TRUE(complete_onboarding(dir));
  ASSERT_TRUE(complete_onboarding(dir));
  EXPECT_EQ(read_all(dir / "onboarded"), "1");
}

TEST(AppDataTest, ADirectoryNamedOnboardedCountsAsPresentButCannotBeWritten) {
  testing::TempDir temp;
  fs::create_directories(temp.path() / "onboarded");
  EXPECT_TRUE(is_onboarded(temp.path()));
  const Status status = complete_onboarding(temp.path());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "write onboarded flag: Is a directory");
}

TEST(AppDataTest, AnUncreatableDirectoryReportsItAndWritesNothing) {
  testing::TempDir temp;
  std::ofstream(temp.path() / "file") << "x";
  const auto dir = temp.path() / "file" / "sub";
  EXPECT_FALSE(is_onboarded(dir));
  const Status status = complete_onboarding(dir);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "create app data dir: Not a directory");
  EXPECT_EQ(read_all(temp.path() / "file"), "x");
}

TEST(AppDataTest, AnUnwritableDirectoryGivesTheSystemText) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  testing::TempDir temp;
  fs::permissions(temp.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const Status status = complete_onboarding(temp.path());
  fs::permissions(temp.path(), fs::perms::owner_all);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "write onboarded flag: Permission denied");
}

// One dispatcher call, and what it leaves behind.
struct Call {
  const char* name;
  json args;
  std::optional<json> result;        // expected success value
  std::optional<std::string> error;  // expected error text
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.set_app_dir(temp_.path() / "config" / "com.vexa.glowdeck");
    shell_.autostart_home = temp_.path() / "config";
  }

  void expect(const Call& call) {
    const auto outcome = dispatch_command(shell_, call.name, call.args);
    ASSERT_TRUE(outcome.has_value()) << call.name;
    if (call.result) {
      ASSERT_TRUE(outcome->ok()) << call.name << " " << call.args << ": " << outcome->error();
      EXPECT_EQ(outcome->value(), *call.result) << call.name << " " << call.args;
    } else {
      ASSERT_FALSE(outcome->ok()) << call.name << " " << call.args;
      EXPECT_EQ(outcome->error(), *call.error) << call.name << " " << call.args;
    }
  }

  fs::path flag() const { return temp_.path() / "config" / "com.vexa.glowdeck" / "onboarded"; }
  fs::path entry() const { return temp_.path() / "config" / "autostart" / "vexa-glowdeck.desktop"; }

  testing::TempDir temp_;
  RecordingShell shell_;
};

TEST_F(DispatcherTest, UnknownNamesAreNotHandled) {
  for (const char* name :
       {"", "is_onboarded ", "IS_ONBOARDED", "isOnboarded", "autostart", "open-external-url"}) {
    EXPECT_FALSE(dispatch_command(shell_, name, json::object()).has_value()) << name;
  }
}

TEST_F(DispatcherTest, OnboardingCommands) {
  expect({"is_onboarded", json::object(), json(false), {}});
  expect({"complete_onboarding", {{"unused", 1}}, json(nullptr), {}});
  EXPECT_EQ(read_all(flag()), "1");
  expect({"is_onboarded", json::object(), json(true), {}});
  expect({"complete_onboarding", json::object(), json(nullptr), {}});
  EXPECT_EQ(read_all(flag()), "1");
}

TEST_F(DispatcherTest, ArgumentsMustBeAnObject) {
  for (const char* name : {"is_onboarded", "complete_onboarding", "autostart_is_enabled",
                           "autostart_set", "open_external_url"}) {
    for (const json& args : {json(nullptr), json::array(), json(true), json("x"), json(3)}) {
      expect(
          {name,
           args,
           {},
           std::string("invalid args for command ") + name + ": arguments must be a JSON object"});
    }
  }
  EXPECT_FALSE(fs::exists(flag()));
  EXPECT_TRUE(shell_.calls().size() == 1);  // only the set_app_dir of SetUp
}

TEST_F(DispatcherTest, AutostartSetReadsABooleanAndReturnsTheStateReadBack) {
  const std::string bad = "invalid args for command autostart_set: missing boolean `enabled`";
  // Rejected before anything changes.
  for (const json& args : {json::object(), json{{"enabled", "true"}}, json{{"enabled", 1}},
                           json{{"enabled", nullptr}}, json{{"Enabled", true}}}) {
    expect({"autostart_set", args, {}, bad});
  }
  EXPECT_FALSE(fs::exists(entry()));
  expect({"autostart_is_enabled", json::object(), json(false), {}});

  expect({"autostart_set", {{"enabled", true}, {"extra", "ignored"}}, json(true), {}});
  EXPECT_TRUE(fs::exists(entry()));
  expect({"autostart_set", {{"enabled", true}}, json(true), {}});
  expect({"autostart_is_enabled", json::object(), json(true), {}});
  expect({"autostart_set", {{"enabled", "false"}}, {}, bad});
  EXPECT_TRUE(fs::exists(entry()));

  expect({"autostart_set", {{"enabled", false}}, json(false), {}});
  EXPECT_FALSE(fs::exists(entry()));
  expect({"autostart_set", {{"enabled", false}}, {}, "no start-at-login entry to remove"});
  expect({"autostart_is_enabled", json::object(), json(false), {}});
}

TEST_F(DispatcherTest, AutostartErrorsAreTheFacilityText) {
  shell_.fail("autostart_enable");
  expect({"autostart_set", {{"enabled", true}}, {}, "scripted failure: autostart_enable"});
  // After a failed change there is no read-back.
  EXPECT_FALSE(testing::has_call(shell_.calls(), "autostart_is_enabled"));
  shell_.fail("autostart_is_enabled");
  expect({"autostart_is_enabled", json::object(), {}, "scripted failure: autostart_is_enabled"});
}

TEST_F(DispatcherTest, OpenExternalUrlPassesTheAddressUnchanged) {
  const std::string url = "https://example.com/a b?x=1&y=\"2\"&z='3'";
  expect({"open_external_url", {{"url", url}, {"extra", 1}}, json(nullptr), {}});
  EXPECT_TRUE(testing::has_call(shell_.calls(), "open_url " + url));
  const std::string bad = "invalid args for command open_external_url: missing string `url`";
  for (const json& args : {json::object(), json{{"url", 5}}, json{{"url", nullptr}},
                           json{{"URL", "https://x"}}, json{{"url", json::array({"a"})}}}) {
    expect({"open_external_url", args, {}, bad});
  }
  shell_.fail("open_url");
  expect({"open_external_url", {{"url", "x-none:y"}}, {}, "scripted failure: open_url x-none:y"});
}

TEST_F(DispatcherTest, DesktopExtensionStateAndEnableGiveTheStateReadBack) {
  const std::pair<DesktopExtensionState, const char*> states[] = {
      {DesktopExtensionState::NotNeeded, "not-needed"},
      {DesktopExtensionState::Running, "running"},
      {DesktopExtensionState::Off, "off"},
      {DesktopExtensionState::NeedsLogin, "needs-login"},
      {DesktopExtensionState::NotInstalled, "not-installed"},
      {DesktopExtensionState::Failed, "failed"},
  };
  for (const auto& [state, name] : states) {
    shell_.extension_state = state;
    expect({"desktop_extension_state", json::object(), json(name), {}});
  }
  shell_.extension_state = DesktopExtensionState::Running;
  expect({"desktop_extension_enable", json::object(), json("running"), {}});
  EXPECT_TRUE(testing::has_call(shell_.calls(), "desktop_extension_enable"));
  // A refusal is the desktop's text, with no read-back.
  RecordingShell refusing;
  refusing.fail("desktop_extension_enable");
  const auto outcome = dispatch_command(refusing, "desktop_extension_enable", json::object());
  ASSERT_TRUE(outcome && !outcome->ok());
  EXPECT_EQ(outcome->error(), "scripted failure: desktop_extension_enable");
  EXPECT_FALSE(testing::has_call(refusing.calls(), "desktop_extension_state"));
}

TEST_F(DispatcherTest, CompleteOnboardingReportsAFlagThatCannotBeWritten) {
  fs::create_directories(flag());  // a directory named onboarded
  expect({"is_onboarded", json::object(), json(true), {}});
  expect({"complete_onboarding", json::object(), {}, "write onboarded flag: Is a directory"});
}

}  // namespace
}  // namespace glowdeck
