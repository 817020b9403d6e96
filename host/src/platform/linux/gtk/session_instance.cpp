#include "platform/linux/gtk/session_instance.h"

#include <gio/gio.h>

#include <string>

#include "base/log.h"
#include "platform/linux/glib/glib_util.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kPath = "/com/vexa/Glowdeck";
constexpr const char* kInterface = "com.vexa.Glowdeck1";
constexpr const char* kIntrospection =
    "<node><interface name='com.vexa.Glowdeck1'><method name='StartedAgain'/></interface></node>";
// The first copy's UI thread answers; it may be busy drawing for a moment.
constexpr int kHandTimeoutMs = 5000;
// RequestName's flag and answers.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer data) {
  // Answered first: the caller ends as soon as its request is taken.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  (*static_cast<std::function<void()>*>(data))();
}

Result<InstanceRole> hand_over(GDBusConnection* bus) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kInstanceBusName, kPath, kInterface, "StartedAgain", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandTimeoutMs, nullptr, &failure);
  if (!reply) {
    return Result<InstanceRole>::failure(
        "another copy of the program runs in this session but does not answer: " +
        take_error_text(failure));
  }
  g_variant_unref(reply);
  write_log_line("the program already runs in this session: its settings are opened there");
  return Result<InstanceRole>::success(InstanceRole::Handed);
}

}  // namespace

Result<InstanceRole> claim_session_instance(std::function<void()> started_again) {
  GError* failure = nullptr;
  // Kept for the life of the program: it holds the name.
  static GDBusConnection* bus = nullptr;
  if (!bus) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) {
    write_log_line("no session bus: another copy of the program cannot be told apart (" +
                   take_error_text(failure) + ")");
    return Result<InstanceRole>::success(InstanceRole::First);
  }
  // Offered before the name is taken, so that no request finds the name
  // without the method.
  static std::function<void()> handler;
  handler = std::move(started_again);
  static guint object = 0;
  if (!object) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable{&on_method_call, nullptr, nullptr, {}};
    object = g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, &handler,
                                               nullptr, &failure);
    g_dbus_node_info_unref(node);
    if (!object) {
      return Result<InstanceRole>::failure("cannot offer the program on the session bus: " +
                                           take_error_text(failure));
    }
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kInstanceBusName, kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
  if (!reply) {
    return Result<InstanceRole>::failure("cannot claim the program's name on the session bus: " +
                                         take_error_text(failure));
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    return Result<InstanceRole>::success(InstanceRole::First);
  }
  g_dbus_connection_unregister_object(bus, object);
  object = 0;
  return hand_over(bus);
}

}  // namespace glowdeck::platform
