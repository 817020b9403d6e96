// logind's LockedHint of the program's own session, on the system bus: the
// one place that says the screen is locked (logind's state files do not).
#pragma once

#include <functional>
#include <string>

namespace glowdeck::platform {

struct SessionLockEvents {
  // The hint as it is now, then at every change.
  std::function<void(bool locked)> locked;
  // logind cannot be asked (no system bus, no logind, no session of ours).
  std::function<void(const std::string& reason)> unavailable;
};

// On the UI thread; the events come there. The session is XDG_SESSION_ID's,
// else the one logind gives for this process.
void watch_session_lock(SessionLockEvents events);

}  // namespace glowdeck::platform
