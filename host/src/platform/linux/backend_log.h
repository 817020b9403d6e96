// Diagnostic lines of the backend, in the program's log format.
#pragma once

#include <string_view>

namespace glowdeck::gtk {

// Writes "[vexa-glowdeck] ", `message` and a line break to stderr in one write.
void backend_log(std::string_view message);

}  // namespace glowdeck::gtk
