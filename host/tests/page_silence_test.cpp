#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/linux/webkit/page_silence.h"
#include "temp_dir.h"

namespace glowdeck::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(PageSilenceTest, AnOverduePageIsSlowWhileItsProcessRunsAndHungOtherwise) {
  struct Case {
    const char* what;
    seconds unanswered;
    std::optional<std::chrono::microseconds> used;  // over the last 4 s
    SilenceVerdict verdict;
  };
  const Case cases[] = {
      {"not overdue, not running", seconds(4), milliseconds(0), SilenceVerdict::Wait},
      {"overdue, starved but running", seconds(6), milliseconds(2), SilenceVerdict::Slow},
      {"overdue, deadlocked", seconds(6), milliseconds(0), SilenceVerdict::Hung},
      {"overdue, stopped or unreadable", seconds(8), std::nullopt, SilenceVerdict::Hung},
      {"overdue, all but still", seconds(6), std::chrono::microseconds(500), SilenceVerdict::Hung},
      {"running away", seconds(30), milliseconds(4000), SilenceVerdict::Hung},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_silence(c.unanswered, c.used, seconds(4)), c.verdict) << c.what;
  }
}

TEST(PageSilenceTest, AProcessRunsUnlessStoppedAndItsThreadsTellHowLong) {
  const std::string tail = " 1 1 1 0 -1 4194560 100 0 0 0 250 50 0 0 20 0 12 0\n";
  // The name may hold spaces and parentheses.
  EXPECT_TRUE(process_can_run("42 (Web) T (x) R" + tail));
  EXPECT_TRUE(process_can_run("42 (Web) S" + tail));
  for (const char* state : {"T", "t", "Z"}) {
    EXPECT_FALSE(process_can_run(std::string("42 (Web) ") + state + tail)) << state;
  }
  EXPECT_FALSE(process_can_run("garbage"));
  EXPECT_EQ(parse_schedstat_run_time("3000000123 52000 417\n"), std::chrono::nanoseconds(3000000123));
  EXPECT_FALSE(parse_schedstat_run_time("x1 2 3"));
  EXPECT_FALSE(parse_schedstat_run_time(""));
}

TEST(PageSilenceTest, ChildrenAreFoundByNameThroughEveryThread) {
  testing::TempDir proc;
  const auto write = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories((proc.path() / path).parent_path());
    std::ofstream(proc.path() / path) << text;
  };
  write("10/task/10/children", "11 12 ");
  write("10/task/13/children", "14");
  write("11/stat", "11 (WebKitWebProces) S 10");
  write("12/stat", "12 (WebKitNetworkP) S 10");
  write("14/stat", "14 (WebKitWebProces) R 10");
  auto found = child_processes_named(10, "WebKitWebProces", proc.path());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<pid_t>{11, 14}));
  EXPECT_TRUE(child_processes_named(99, "WebKitWebProces", proc.path()).empty());
}

}  // namespace
}  // namespace glowdeck::platform
