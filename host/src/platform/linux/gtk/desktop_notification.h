// One desktop notification (org.freedesktop.Notifications) from the program:
// fire and forget, since without a notification service the log has said it.
#pragma once

#include <gio/gio.h>

#include <string>

namespace glowdeck::platform {

// Sends `body` on `bus` (the session bus).
void send_desktop_notification(GDBusConnection* bus, const std::string& body);

// Sends `body` once the session bus is had; on the UI thread.
void notify_desktop(std::string body);

}  // namespace glowdeck::platform
