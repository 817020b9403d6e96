// Assembly: the window configuration and the program's handlers.
#pragma once

#include "main/version.h"
#include "shell/application.h"

namespace glowdeck {

inline constexpr std::string_view kDisplayName = "VEXA Glowdeck";
inline constexpr std::string_view kIdentifier = "com.vexa.glowdeck";

AppConfig make_app_config();
Handlers make_handlers();

}  // namespace glowdeck
