// What the reader is told as logind's LockedHint changes: 'p' to pause while
// the screen is locked, 'r' to resume after, each sent once per change.
#pragma once

#include <optional>

namespace glowdeck::platform {

inline constexpr char kReaderPause = 'p';
inline constexpr char kReaderResume = 'r';

class LockCommands {
 public:
  // The byte to write for the session's new lock state, or none when the
  // reader already runs that way (it starts unpaused).
  std::optional<char> on_locked_hint(bool locked);

 private:
  bool paused_ = false;
};

}  // namespace glowdeck::platform
