// Which of F1-F6 are down, from the bindings sway runs. sway runs a key's
// release binding only while that key is the last one pressed: once another
// bound key goes down, the earlier key's release is never reported. Such a
// key counts as released when the other one is pressed, so that a hold (F2,
// F3) never outlasts what sway can tell and no key stays down for good.
#pragma once

#include <utility>
#include <vector>

#include "shell/shell.h"

namespace glowdeck::platform {

class SwayHeldKeys {
 public:
  using Change = std::pair<HotkeyCode, HotkeyState>;

  // What one binding of `code` means, in order: nothing for a held key's
  // repeat or the release of a key already counted as released.
  std::vector<Change> on_binding(HotkeyCode code, HotkeyState state);

 private:
  std::vector<HotkeyCode> down_;
};

}  // namespace glowdeck::platform
