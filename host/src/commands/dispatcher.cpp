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

std::string_view state_name(DesktopExtensionState state) {
  switch (state) {
    case DesktopExtensionState::NotNeeded:
      return "not-needed";
    case DesktopExtensionState::Running:
      return "running";
    case DesktopExtensionState::Off:
      return "off";
    case DesktopExtensionState::NeedsLogin:
      return "needs-login";
    case DesktopExtensionState::NotInstalled:
      return "not-installed";
    case DesktopExtensionState::Failed:
      break;
  }
  return "failed";
}

CommandResult extension_state(Shell& shell) {
  const auto state = shell.desktop_extension_state();
  if (!state) return CommandResult::failure(state.error());
  return CommandResult::success(std::string(state_name(state.value())));
}

// The page asks the user first; the state read back says whether it runs.
CommandResult extension_enable(Shell& shell, std::string_view, const json&) {
  if (auto enabled = shell.desktop_extension_enable(); !enabled) {
    return CommandResult::failure(enabled.error());
  }
  return extension_state(shell);
}

using Command = CommandResult (*)(Shell& shell, std::string_view name, const json& args);

struct NamedCommand {
  std::string_view name;
  Command run;
};

// Every command a page can invoke, by its exact name.
constexpr NamedCommand kCommands[] = {
    {"is_onboarded",
     [](Shell& shell, std::string_view, const json&) {
       return CommandResult::success(is_onboarded(shell.app_dir()));
     }},
    {"complete_onboarding",
     [](Shell& shell, std::string_view, const json&) {
       return from_status(complete_onboarding(shell.app_dir()));
     }},
    {"autostart_is_enabled", [](Shell& shell, std::string_view,
                                const json&) { return from_bool(shell.autostart_is_enabled()); }},
    {"autostart_set", autostart_set},
    {"open_external_url", open_external_url},
    {"desktop_extension_state",
     [](Shell& shell, std::string_view, const json&) { return extension_state(shell); }},
    {"desktop_extension_enable", extension_enable},
};

}  // namespace

std::optional<CommandResult> dispatch_command(Shell& shell, std::string_view name,
                                              const nlohmann::json& args) {
  for (const NamedCommand& command : kCommands) {
    if (command.name != name) continue;
    if (!args.is_object()) return invalid_args(name, "arguments must be a JSON object");
    return command.run(shell, name, args);
  }
  return std::nullopt;
}

}  // namespace glowdeck
