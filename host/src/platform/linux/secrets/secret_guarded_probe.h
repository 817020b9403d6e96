// An input probe whose keys are also held back while a secret prompt (a
// terminal at a password prompt, a program that asks for secrets) holds the
// keyboard; the same on every desktop, wherever the keys come from.
#pragma once

#include <memory>

#include "platform/linux/desktop/keyboard_holder.h"
#include "shell/shell.h"

namespace glowdeck::platform {

// `open_holder` names the program that holds the keyboard; it is opened on
// the thread that reads the keys.
std::unique_ptr<InputProbe> with_secret_prompt_guard(std::unique_ptr<InputProbe> probe,
                                                     KeyboardHolderOpener open_holder);

}  // namespace glowdeck::platform
