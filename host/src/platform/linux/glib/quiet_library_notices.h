// Notices that libraries we use print about themselves, not about the
// program, kept out of the user's log.
#pragma once

#include <string_view>

namespace glowdeck::platform {

// True for a GLib log message that says nothing the user can act on:
// libayatana-appindicator 0.5.94 and later warns at every start that it is
// deprecated for a successor that Debian does not ship.
bool is_quiet_library_notice(std::string_view domain, std::string_view message);

// Routes GLib's messages through a writer that drops those notices and
// writes everything else as GLib would. Call once, before any library logs.
void quiet_library_notices();

}  // namespace glowdeck::platform
