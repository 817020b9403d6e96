// Entry point: answers the command line, then assembles the application on
// the shell and runs it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/identity.h"
#include "commands/app_data.h"
#include "main/assembly.h"
#include "main/command_line.h"
#include "main/input_reader_command.h"
#include "platform/linux/xdg/user_folders.h"

int main(int argc, char** argv) {
  // argc is 0 when a caller passes no argv[0] at all.
  const std::vector<std::string_view> args(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv);
  const auto command_line = glowdeck::parse_command_line(args);
  switch (command_line.action) {
    case glowdeck::CommandLine::Action::kPrint:
      std::fputs(command_line.text.c_str(), stdout);
      return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    case glowdeck::CommandLine::Action::kRefuse:
      std::fputs(command_line.text.c_str(), stderr);
      return glowdeck::kUsageExitStatus;
    case glowdeck::CommandLine::Action::kSwitchInputReader: {
      namespace platform = glowdeck::platform;
      const auto answer = glowdeck::set_input_reader_switch(
          glowdeck::determine_app_dir(platform::user_roaming_dir(), platform::user_temp_dir()),
          command_line.input_reader_on);
      std::fputs(answer.out.c_str(), stdout);
      std::fputs(answer.err.c_str(), stderr);
      if (std::fflush(stdout) != 0) return EXIT_FAILURE;
      return answer.exit_status;
    }
    case glowdeck::CommandLine::Action::kRun:
      break;
  }

  auto outcome = glowdeck::run_application(glowdeck::make_app_config(), glowdeck::make_handlers());
  if (!outcome) {
    std::fprintf(stderr, "error while running %s: %s\n",
                 std::string(glowdeck::kDisplayName).c_str(), outcome.error().c_str());
    return EXIT_FAILURE;
  }
  return outcome.value();
}
