// The page commands, selected by exact name.
#pragma once

#include <optional>
#include <string_view>

#include "shell/application.h"

namespace glowdeck {

// nullopt when `name` is not a command of this program.
std::optional<CommandResult> dispatch_command(Shell& shell, std::string_view name,
                                              const nlohmann::json& args);

}  // namespace glowdeck
