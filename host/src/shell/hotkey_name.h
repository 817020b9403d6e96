// How a hotkey is named in messages, by every backend.
#pragma once

#include <string>

#include "shell/shell.h"

namespace glowdeck {

// "F2", "Ctrl+Shift+F1".
std::string hotkey_name(const Hotkey& hotkey);

}  // namespace glowdeck
