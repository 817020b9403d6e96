#include "platform/linux/reader/session_lock_watch.h"

#include <gio/gio.h>
#include <unistd.h>

#include <memory>

#include "platform/linux/glib/glib_util.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kLockedHint = "LockedHint";
constexpr int kCallTimeoutMs = 10000;

// Lives as long as the process: the signal subscription keeps calling it.
struct LockWatch {
  SessionLockEvents events;
  GDBusConnection* bus = nullptr;
  std::string session_path;
  bool said_unavailable = false;

  void unavailable(const std::string& reason) {
    if (said_unavailable) return;
    said_unavailable = true;
    if (events.unavailable) events.unavailable(reason);
  }
};

void read_locked_hint(LockWatch* watch) {
  g_dbus_connection_call(
      watch->bus, kLogind, watch->session_path.c_str(), kProperties, "Get",
      g_variant_new("(ss)", kSession, kLockedHint), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<LockWatch*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          return self->unavailable("LockedHint cannot be read: " + take_error_text(error));
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
          self->events.locked(g_variant_get_boolean(value) != FALSE);
        } else {
          self->unavailable("LockedHint is not a boolean");
        }
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      watch);
}

void on_properties_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer data) {
  auto* watch = static_cast<LockWatch*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  const char* interface = nullptr;
  GVariant* changed = nullptr;
  const char** invalidated = nullptr;
  g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
  if (g_strcmp0(interface, kSession) == 0) {
    gboolean locked = FALSE;
    if (g_variant_lookup(changed, kLockedHint, "b", &locked)) {
      watch->events.locked(locked != FALSE);
    } else if (invalidated != nullptr && g_strv_contains(invalidated, kLockedHint)) {
      read_locked_hint(watch);
    }
  }
  g_variant_unref(changed);
  g_free(invalidated);
}

void follow_session(LockWatch* watch, std::string path) {
  watch->session_path = std::move(path);
  g_dbus_connection_signal_subscribe(
      watch->bus, kLogind, kProperties, "PropertiesChanged", watch->session_path.c_str(), kSession,
      G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, watch, nullptr);
  read_locked_hint(watch);
}

void find_session(LockWatch* watch) {
  const char* id = g_getenv("XDG_SESSION_ID");
  const bool by_id = id != nullptr && *id != '\0';
  GVariant* arguments =
      by_id ? g_variant_new("(s)", id) : g_variant_new("(u)", static_cast<guint32>(::getpid()));
  g_dbus_connection_call(
      watch->bus, kLogind, kManagerPath, kManager, by_id ? "GetSession" : "GetSessionByPID",
      arguments, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<LockWatch*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          return self->unavailable("no logind session of ours: " + take_error_text(error));
        }
        const char* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        follow_session(self, path);
        g_variant_unref(reply);
      },
      watch);
}

}  // namespace

void watch_session_lock(SessionLockEvents events) {
  // NOTE: never freed: the bus's signal subscription refers to it until the
  // process ends.
  auto* watch = new LockWatch;
  watch->events = std::move(events);
  g_bus_get(
      G_BUS_TYPE_SYSTEM, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<LockWatch*>(data);
        GError* error = nullptr;
        self->bus = g_bus_get_finish(result, &error);
        if (self->bus == nullptr) {
          return self->unavailable("no system bus: " + take_error_text(error));
        }
        find_session(self);
      },
      watch);
}

}  // namespace glowdeck::platform
