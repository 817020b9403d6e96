// One program per session, as GTK applications are: the first start owns a
// well-known name on the session bus; a later start finds it there, hands
// the first what the user asked for by starting it again, and ends.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/result.h"

namespace glowdeck::platform {

// The name the running program owns on the session bus.
inline constexpr const char* kInstanceBusName = "com.vexa.Glowdeck";

enum class InstanceRole {
  First,   // this run owns the name (or there is no session bus): it goes on
  Handed,  // another copy runs and took the request: this run ends with 0
};

// On the UI thread, before anything is shown. `started_again` runs on the
// UI thread of the first copy each time a later start hands it its request.
// A failure when another copy holds the name but does not take the request.
// A failure names the holder (its process and executable) when it is not the
// program, or is stopped, or does not answer. The program ends, as on Quit,
// when the session bus goes away.
Result<InstanceRole> claim_session_instance(std::function<void()> started_again);

// Whether the session bus went away under the running program: nothing can
// be said on it any more.
bool session_bus_lost();
// The line that says why the run ended, when the session's end ended it.
const std::optional<std::string>& session_end_reason();

}  // namespace glowdeck::platform
