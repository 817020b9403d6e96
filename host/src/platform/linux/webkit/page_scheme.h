// The custom URI scheme that serves the compiled-in page tree to WebKit.
#pragma once

#include <webkit2/webkit2.h>

namespace glowdeck::platform {

// Registers the page scheme on `context` and marks it secure and CORS-enabled,
// so the pages form one secure origin that can load module scripts.
void register_page_scheme(WebKitWebContext* context);

}  // namespace glowdeck::platform
