// One desktop notification (org.freedesktop.Notifications) from the program:
// fire and forget, since without a notification service the log has said it.
#pragma once

#include <gio/gio.h>

#include <string>

#include <functional>

namespace glowdeck::platform {

// Sends `body` on `bus` (the session bus).
void send_desktop_notification(GDBusConnection* bus, const std::string& body);

// Sends `body` with one action button, `label`; `chosen` is called on the
// UI thread if the user presses it, at most once.
void send_desktop_notification_with_action(GDBusConnection* bus, const std::string& body,
                                           const std::string& label, std::function<void()> chosen);

// Sends `body` once the session bus is had; on the UI thread.
void notify_desktop(std::string body);

}  // namespace glowdeck::platform
