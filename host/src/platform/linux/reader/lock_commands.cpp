#include "platform/linux/reader/lock_commands.h"

namespace glowdeck::platform {

std::optional<char> LockCommands::on_locked_hint(bool locked) {
  if (locked == paused_) return std::nullopt;
  paused_ = locked;
  return locked ? kReaderPause : kReaderResume;
}

}  // namespace glowdeck::platform
