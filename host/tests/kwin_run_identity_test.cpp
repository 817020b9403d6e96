// A guard that goes on after a newer run has started must tell that run's
// script and keys from its own run's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/linux/kde/kglobalaccel_holder.h"
#include "platform/linux/kde/kwin_pointer.h"
#include "platform/linux/kde/kwin_run_identity.h"
#include "temp_dir.h"

namespace glowdeck::platform {
namespace {

constexpr const char* kOld = "0123456789abcdef";
constexpr const char* kNew = "fedcba9876543210";

TEST(KwinRunIdentityTest, EachRunHasATokenOfItsOwn) {
  const std::string a = new_kwin_run_token();
  const std::string b = new_kwin_run_token();
  EXPECT_TRUE(is_kwin_run_token(a)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(kwin_run_token(), kwin_run_token());
  EXPECT_EQ(kwin_pointer_plugin_name(kOld), std::string("vexa-glowdeck-pointer-") + kOld);
  for (const char* bad : {"", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF",
                          "0123456789abcdeg", "../../etc/passw"}) {
    EXPECT_FALSE(is_kwin_run_token(bad)) << bad;
  }
}

TEST(KwinRunIdentityTest, TheScriptFileNamesTheRunThatWroteIt) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  const fs::path path = dir.path() / "kwin-pointer.js";
  const std::string script = kwin_pointer_script(":1.7", kOld);
  const std::string first_line = script.substr(0, script.find('\n') + 1);
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> token;
  } cases[] = {
      {"a run's script", script, kOld},
      {"a script from before runs were named", first_line + "// program has the keyboard.\n" +
                                                   "function send() {}\n",
       std::nullopt},
      {"a script naming no token", first_line + "// run ../x\n", std::nullopt},
      {"someone else's file", std::string("// run ") + kOld + "\n", std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_token_of_script(c.text, first_line), c.token) << c.what;
    std::ofstream(path, std::ios::trunc) << c.text;
    EXPECT_EQ(run_token_of_script_file(path.string()), c.token) << c.what;
  }
  EXPECT_EQ(run_token_of_script_file((dir.path() / "none.js").string()), std::nullopt);
}

TEST(KwinRunIdentityTest, TheKeysAreLetGoOnlyWhileTheHolderNamesTheRun) {
  const std::pair<std::optional<std::string>, KeysHolder> cases[] = {
      {std::nullopt, KeysHolder::ThisRun},  // no file: no run bound keys since
      {std::string(kOld) + "\n", KeysHolder::ThisRun},
      {std::string(kNew) + "\n", KeysHolder::NewerRun},
      {std::string(kNew), KeysHolder::NewerRun},
      {std::string("\n"), KeysHolder::ThisRun},  // a write cut short
      {std::string("garbage"), KeysHolder::ThisRun},
  };
  for (const auto& [holder, judged] : cases) {
    EXPECT_EQ(judge_keys_holder(kOld, holder), judged) << holder.value_or("(none)");
  }
}

TEST(KwinRunIdentityTest, ANewerRunsClaimWaitsForAGuardsLookAndTurnsItsJudgement) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "vexa-glowdeck" / "kglobalaccel-holder").string();
  ASSERT_TRUE(claim_keys_holder(path, kOld));
  {
    auto guard_look = LockedKeysHolder::open(path, -1);
    ASSERT_TRUE(guard_look) << guard_look.error();
    EXPECT_EQ(judge_keys_holder(kOld, guard_look.value().text()), KeysHolder::ThisRun);
    // While the guard holds the lock, no run can claim the keys.
    EXPECT_FALSE(LockedKeysHolder::open(path, 0));
  }
  ASSERT_TRUE(claim_keys_holder(path, kNew));
  auto late_look = LockedKeysHolder::open(path, 0);
  ASSERT_TRUE(late_look) << late_look.error();
  EXPECT_EQ(judge_keys_holder(kOld, late_look.value().text()), KeysHolder::NewerRun);
  EXPECT_EQ(judge_keys_holder(kNew, late_look.value().text()), KeysHolder::ThisRun);
}

TEST(KwinRunIdentityTest, AHolderThatIsNoPlainFileIsAnError) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "holder");
  EXPECT_FALSE(LockedKeysHolder::open((dir.path() / "holder").string(), 0));
  EXPECT_FALSE(claim_keys_holder((dir.path() / "holder").string(), kNew));
}

}  // namespace
}  // namespace glowdeck::platform
