#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace glowdeck {
namespace {

TEST(LogTest, DoublesUseTheShortestFormThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1"},
      {1.25, "1.25"},
      {1.5, "1.5"},
      {2.0, "2"},
      {0.1, "0.1"},
      {1920.0, "1920"},
      {-3.0, "-3"},
      {1001.0 / 1.5, "667.3333333333334"},
      {1.0 / 3, "0.3333333333333333"},
      {1e21, "1e+21"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_double(c.value), c.text) << c.value;
    EXPECT_EQ(std::stod(format_log_double(c.value)), c.value);
  }
}

TEST(LogTest, WritesOnePrefixedLine) {
  ::testing::internal::CaptureStderr();
  write_log_line("no primary monitor");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[vexa-glowdeck] no primary monitor\n");
}

TEST(LogTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  ::testing::internal::CaptureStderr();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        const std::string message = "thread " + std::to_string(t) + " " + std::string(300, 'a' + t);
        for (int i = 0; i < kLines; ++i) write_log_line(message);
      });
    }
  }
  std::istringstream output(::testing::internal::GetCapturedStderr());
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    expected.insert("[vexa-glowdeck] thread " + std::to_string(t) + " " +
                    std::string(300, static_cast<char>('a' + t)));
  }
  int count = 0;
  for (std::string line; std::getline(output, line); ++count) {
    ASSERT_TRUE(expected.count(line)) << "torn line: " << line.substr(0, 60);
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace glowdeck
