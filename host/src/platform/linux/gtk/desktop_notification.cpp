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

constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kActionId = "chosen";

// Until the notification is closed or its action taken; the bus's signals
// refer to it.
struct PendingAction {
  GDBusConnection* bus = nullptr;
  std::function<void()> chosen;
  guint32 id = 0;  // the server's number for it; 0 until it answers
  guint invoked = 0;
  guint closed = 0;

  void finish() {
    g_dbus_connection_signal_unsubscribe(bus, invoked);
    g_dbus_connection_signal_unsubscribe(bus, closed);
    g_object_unref(bus);
    delete this;
  }
};

void on_invoked(GDBusConnection*, const char*, const char*, const char*, const char*,
                GVariant* parameters, gpointer data) {
  auto* pending = static_cast<PendingAction*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const char* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  if (pending->id == 0 || id != pending->id || g_strcmp0(action, kActionId) != 0) return;
  auto chosen = std::move(pending->chosen);
  pending->finish();
  chosen();
}

void on_closed(GDBusConnection*, const char*, const char*, const char*, const char*,
               GVariant* parameters, gpointer data) {
  auto* pending = static_cast<PendingAction*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  if (pending->id != 0 && id == pending->id) pending->finish();
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingAction*>(data);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) {
    pending->finish();
    return;
  }
  g_variant_get(reply, "(u)", &pending->id);
  g_variant_unref(reply);
}

void notify(GDBusConnection* bus, const std::string& body, GVariantBuilder* actions,
            GAsyncReadyCallback done, gpointer data) {
  const std::string name(kDisplayName);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(std::string(kIdentifier).c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  g_dbus_connection_call(
      bus, kNotifications, kNotificationsPath, kNotifications, "Notify",
      g_variant_new("(susssasa{sv}i)", name.c_str(), 0u, std::string(kProgramName).c_str(),
                    name.c_str(), body.c_str(), actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, done, data);
}

}  // namespace

void send_desktop_notification(GDBusConnection* bus, const std::string& body) {
  notify(bus, body, nullptr, nullptr, nullptr);
}

void send_desktop_notification_with_action(GDBusConnection* bus, const std::string& body,
                                           const std::string& label, std::function<void()> chosen) {
  auto* pending = new PendingAction;
  pending->bus = G_DBUS_CONNECTION(g_object_ref(bus));
  pending->chosen = std::move(chosen);
  // Subscribed before the notification exists: an answer cannot come first.
  pending->invoked = g_dbus_connection_signal_subscribe(
      bus, kNotifications, kNotifications, "ActionInvoked", kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_invoked, pending, nullptr);
  pending->closed = g_dbus_connection_signal_subscribe(
      bus, kNotifications, kNotifications, "NotificationClosed", kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_closed, pending, nullptr);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", kActionId);
  g_variant_builder_add(&actions, "s", label.c_str());
  notify(bus, body, &actions, on_notified, pending);
}

void notify_desktop(std::string body) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new std::string(std::move(body)));
}

}  // namespace glowdeck::platform
