// The desktop's input probe with the keys, and where the desktop gives no
// buttons the clicks, from the input reader while it runs. Once the reader
// is gone the probe is the desktop's own again, exactly as without it.
#pragma once

#include <functional>
#include <memory>

#include "shell/shell.h"

namespace glowdeck::platform {

// Opens the desktop's probe as it is without the reader; `atspi_keys` false
// leaves the accessibility bus's keystroke listener unregistered, so that no
// key comes twice.
using DesktopProbeOpener = std::function<Result<std::unique_ptr<InputProbe>>(bool atspi_keys)>;

enum class ReaderClicks {
  kNone,        // the desktop gives the buttons itself
  kWithPointer  // the desktop gives none: the reader's, wherever the desktop gives a position
};

// Without a running reader: `open(true)`, the desktop's probe as ever.
Result<std::unique_ptr<InputProbe>> open_probe_with_input_reader(DesktopProbeOpener open,
                                                                 ReaderClicks clicks);

}  // namespace glowdeck::platform
