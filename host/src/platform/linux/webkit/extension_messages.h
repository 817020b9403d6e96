// What the host and the web extension in the web process say to each other.
#pragma once

#include <string_view>

namespace glowdeck::platform {

// Host to page: one host event, parameters (ss) = event name, payload JSON.
inline constexpr const char* kDeliverMessage = "glowdeck-deliver";
// Page to host, once per page of each web process: deliveries can go through
// the extension from now on.
inline constexpr const char* kExtensionReadyMessage = "glowdeck-extension-ready";
// Host to page, with one file descriptor: the page's end of a socket on
// which the host writes its events from now on (see page_route.h), after
// every event it sent before this message.
inline constexpr const char* kChannelMessage = "glowdeck-channel";
// The extension's file, in its own directory (WebKit loads every module there).
inline constexpr std::string_view kWebExtensionFile = "libglowdeck-web-extension.so";

}  // namespace glowdeck::platform
