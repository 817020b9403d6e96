// The desktop's input probe with the keys, and where the desktop gives no
// buttons the clicks, from the input reader while it runs. Once the reader
// is gone the probe is the desktop's own again, exactly as without it.
#pragma once

#include <functional>
#include <memory>

#include "platform/linux/reader/reader_feed.h"
#include "platform/linux/xkb/default_keymap_keys.h"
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

// `desktop` (opened by `open(bus_keys)`) with the keys from `feed`, their
// Linux codes placed by `keys` (as they are: no keymap asked for); once the feed has ended, `open(true)` in its
// stead where `desktop` has no bus keys. Without a feed, the reader's once
// it runs (the user switched it on meanwhile).
std::unique_ptr<InputProbe> probe_with_reader_feed(std::unique_ptr<InputProbe> desktop,
                                                   DesktopProbeOpener open,
                                                   std::shared_ptr<ReaderFeed> feed,
                                                   const VirtualKeysByKeycode& keys,
                                                   ReaderClicks clicks, bool bus_keys = false);

}  // namespace glowdeck::platform
