// Assembly: the window configuration and the program's handlers.
#pragma once

#include "shell/application.h"

namespace glowdeck {

AppConfig make_app_config();
Handlers make_handlers();

}  // namespace glowdeck
