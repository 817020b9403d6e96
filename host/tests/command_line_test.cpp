#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace glowdeck {
namespace {

CommandLine parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLine, TheInputReaderSwitchIsAnActionOfItsOwn) {
  const auto on = parse({"--input-reader=on"});
  EXPECT_EQ(on.action, CommandLine::Action::kSwitchInputReader);
  EXPECT_TRUE(on.input_reader_on);
  const auto off = parse({"--input-reader=off"});
  EXPECT_EQ(off.action, CommandLine::Action::kSwitchInputReader);
  EXPECT_FALSE(off.input_reader_on);
}

TEST(CommandLine, AnythingElseNearTheSwitchIsRefused) {
  for (const auto args :
       std::vector<std::vector<std::string_view>>{{"--input-reader"},
                                                  {"--input-reader="},
                                                  {"--input-reader=yes"},
                                                  {"--input-reader=OFF"},
                                                  {"--input-reader", "off"},
                                                  {"--input-reader=off", "--help"}}) {
    const auto answer = parse(args);
    EXPECT_EQ(answer.action, CommandLine::Action::kRefuse) << args.front();
    EXPECT_NE(answer.text.find("--help' for more"), std::string::npos) << answer.text;
  }
}

TEST(CommandLine, HelpNamesTheSwitchAndItsFile) {
  const auto help = parse({"--help"});
  ASSERT_EQ(help.action, CommandLine::Action::kPrint);
  for (const char* needle : {"--input-reader=on|off", "pkexec", "input-reader is in",
                             "com.vexa.glowdeck", "off by default"}) {
    EXPECT_NE(help.text.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace glowdeck
