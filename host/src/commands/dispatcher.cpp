#include "commands/dispatcher.h"

#include <string>

#include "commands/app_data.h"

namespace glowdeck {

namespace {

using nlohmann::json;

CommandResult invalid_args(std::string_view command, std::string_view problem) {
  return CommandResult::failure("invalid args for command " + std::string(command) + ": " +
                                std::string(problem));
}

CommandResult from_status(const Status& status) {
  if (!status) return CommandResult::failure(status.error());
  return CommandResult::success(nullptr);
}

CommandResult from_bool(const Result<bool>& result) {
  if (!result) return CommandResult::failure(result.error());
  return CommandResult::success(result.value());
}

// Arguments are read by name and type before a command runs, so a bad call
// changes nothing; members a command does not use are ignored.
const json* member(const json& args, const char* name) {
  const auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

CommandResult autostart_set(Shell& shell, std::string_view name, const json& args) {
  const json* enabled = member(args, "enabled");
  if (enabled == nullptr || !enabled->is_boolean()) {
    return invalid_args(name, "missing boolean `enabled`");
  }
  const Status changed =
      enabled->get<bool>() ? shell.autostart_enable() : shell.autostart_disable();
  if (!changed) return CommandResult::failure(changed.error());
  // The page shows the state read back, not the one it asked for.
  return from_bool(shell.autostart_is_enabled());
}

CommandResult open_external_url(Shell& shell, std::string_view name, const json& args) {
  const json* url = member(args, "url");
  if (url == nullptr || !url->is_string()) return invalid_args(name, "missing string `url`");
  return from_status(shell.open_url(url->get<std::string>()));
}

}  // namespace

std::optional<CommandResult> dispatch_command(Shell& shell, std::string_view name,
                                              const nlohmann::json& args) {
  enum class Command { IsOnboarded, CompleteOnboarding, AutostartIsEnabled, AutostartSet, OpenUrl };
  Command command;
  if (name == "is_onboarded") {
    command = Command::IsOnboarded;
  } else if (name == "complete_onboarding") {
    command = Command::CompleteOnboarding;
  } else if (name == "autostart_is_enabled") {
    command = Command::AutostartIsEnabled;
  } else if (name == "autostart_set") {
    command = Command::AutostartSet;
  } else if (name == "open_external_url") {
    command = Command::OpenUrl;
  } else {
    return std::nullopt;
  }

  if (!args.is_object()) return invalid_args(name, "arguments must be a JSON object");

  switch (command) {
    case Command::IsOnboarded:
      return CommandResult::success(is_onboarded(shell.app_dir()));
    case Command::CompleteOnboarding:
      return from_status(complete_onboarding(shell.app_dir()));
    case Command::AutostartIsEnabled:
      return from_bool(shell.autostart_is_enabled());
    case Command::AutostartSet:
      return autostart_set(shell, name, args);
    case Command::OpenUrl:
      return open_external_url(shell, name, args);
  }
  return std::nullopt;
}

}  // namespace glowdeck
