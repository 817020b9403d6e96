// The setup step: runs once on the UI thread after the windows exist.
#pragma once

#include "shell/shell.h"

namespace glowdeck {

Status run_setup(Shell& shell);

}  // namespace glowdeck
