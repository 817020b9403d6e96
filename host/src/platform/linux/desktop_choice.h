// The one place that knows every desktop: the session is read once at start
// and the first desktop of the list that fits it serves the whole run.
#pragma once

#include <memory>
#include <string_view>

#include "platform/linux/desktop/desktop.h"
#include "platform/linux/desktop/session.h"

namespace glowdeck::platform {

// From the environment, and whether the compositor offers layer-shell
// (asked on a connection of its own, before GTK chooses its backend).
Session read_session();

// The name of the desktop that serves `session`.
std::string_view desktop_name_for(const Session& session);

// The desktop for this session; the log names the session once.
std::unique_ptr<Desktop> choose_desktop();

}  // namespace glowdeck::platform
