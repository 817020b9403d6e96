#include "platform/linux/atspi/bus_address.h"

#include <gio/gio.h>

#include <optional>

#include "platform/linux/glib/glib_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status  // Xlib's macro

namespace glowdeck::platform {

namespace {

// Start-up calls, which may start the accessibility bus.
constexpr int kStartTimeoutMs = 10000;

std::optional<std::string> address_from_x_root() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Atom name = XInternAtom(display, "AT_SPI_BUS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::optional<std::string> address;
  if (XGetWindowProperty(display, DefaultRootWindow(display), name, 0, 1024, False, XA_STRING,
                         &type, &format, &count, &left, &data) == Success &&
      data != nullptr && type == XA_STRING && format == 8 && count > 0) {
    address.emplace(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return address;
}

}  // namespace

Result<std::string> accessibility_bus_address() {
  using Outcome = Result<std::string>;
  const char* from_env = g_getenv("AT_SPI_BUS_ADDRESS");
  if (from_env != nullptr && *from_env != '\0') return Outcome::success(from_env);
  if (g_getenv("WAYLAND_DISPLAY") == nullptr) {
    if (auto address = address_from_x_root()) return Outcome::success(std::move(*address));
  }
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> session(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!session) return Outcome::failure("no session bus: " + take_error_text(error));
  GVariant* reply = g_dbus_connection_call_sync(
      session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr, &error);
  if (reply == nullptr) {
    return Outcome::failure("no accessibility bus: " + take_error_text(error));
  }
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  std::string text = address != nullptr ? address : "";
  g_variant_unref(reply);
  if (text.empty()) return Outcome::failure("no accessibility bus: the launcher gave no address");
  return Outcome::success(std::move(text));
}

Result<GDBusConnection*> connect_accessibility_bus() {
  using Outcome = Result<GDBusConnection*>;
  auto address = accessibility_bus_address();
  if (!address) return Outcome::failure(address.error());
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.value().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    return Outcome::failure("cannot connect to the accessibility bus: " + take_error_text(error));
  }
  return Outcome::success(connection);
}

}  // namespace glowdeck::platform
