// An input probe whose keys are also held back while a secret prompt (a
// terminal at a password prompt, a program that asks for secrets) holds the
// keyboard; the same on every desktop, wherever the keys come from.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace glowdeck::platform {

std::unique_ptr<InputProbe> with_secret_prompt_guard(std::unique_ptr<InputProbe> probe);

}  // namespace glowdeck::platform
