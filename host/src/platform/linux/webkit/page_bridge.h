// Installs the page bridge into a window's view: the bridge script, injected
// into our own origin's top frame only, and the script message handler with
// reply that refuses messages from any other origin.
#pragma once

#include "platform/linux/webkit/app_window.h"

namespace glowdeck::platform {

void install_page_bridge(AppWindow& window);

}  // namespace glowdeck::platform
