#include "platform/linux/kde/kde_layout_watch.h"

#include <gio/gio.h>

#include "platform/linux/xkb/active_layout.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kService = "org.kde.keyboard";
constexpr const char* kPath = "/Layouts";
constexpr const char* kInterface = "org.kde.KeyboardLayouts";

void take_layout(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) return;
  guint32 index = 0;
  g_variant_get(parameters, "(u)", &index);
  set_active_layout(index);
}

void on_layout_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) {
  take_layout(parameters);
}

void on_layout_answer(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (answer == nullptr) return;  // no such service: the first layout stays
  take_layout(answer);
  g_variant_unref(answer);
}

}  // namespace

void watch_kde_keyboard_layout() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  // Only the service's owner may say which layout is active.
  g_dbus_connection_signal_subscribe(bus, kService, kInterface, "layoutChanged", kPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_layout_changed, nullptr,
                                     nullptr);
  g_dbus_connection_call(bus, kService, kPath, kInterface, "getLayout", nullptr,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
                         &on_layout_answer, nullptr);
  // The connection is the process's shared one, kept for the run.
  g_object_unref(bus);
}

}  // namespace glowdeck::platform
