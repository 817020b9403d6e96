#include "platform/linux/gtk/desktop_notification.h"

#include "base/identity.h"

namespace glowdeck::platform {

namespace {

constexpr int kBusCallTimeoutMs = 2000;

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* body = static_cast<std::string*>(data);
  if (GDBusConnection* bus = g_bus_get_finish(result, nullptr)) {
    send_desktop_notification(bus, *body);
    g_object_unref(bus);
  }
  delete body;
}

}  // namespace

void send_desktop_notification(GDBusConnection* bus, const std::string& body) {
  const std::string name(kDisplayName);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(std::string(kIdentifier).c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  g_dbus_connection_call(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", name.c_str(), 0u, std::string(kProgramName).c_str(),
                    name.c_str(), body.c_str(), nullptr, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr, nullptr);
}

void notify_desktop(std::string body) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new std::string(std::move(body)));
}

}  // namespace glowdeck::platform
