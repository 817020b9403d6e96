#include "platform/linux/gtk/session_instance.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>

#include "base/identity.h"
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

// The process that owns the program's name, as the bus and /proc tell.
struct NameHolder {
  guint32 pid = 0;
  std::string executable;  // empty when /proc does not say
  bool is_program = false;
  bool stopped = false;
};

bool same_file(const char* a, const char* b) {
  struct stat first {};
  struct stat second {};
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Null when nobody owns the name any more (the holder ended meanwhile).
std::optional<NameHolder> name_holder(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetConnectionUnixProcessID", g_variant_new("(s)", kInstanceBusName), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) return std::nullopt;
  NameHolder holder;
  g_variant_get(reply, "(u)", &holder.pid);
  g_variant_unref(reply);
  const std::string proc = "/proc/" + std::to_string(holder.pid);
  if (GCharPtr link{g_file_read_link((proc + "/exe").c_str(), nullptr)}) holder.executable = link.get();
  // The program is our own executable, or a copy of it elsewhere (a build
  // tree beside the installed one) under the program's name.
  GCharPtr base{g_path_get_basename(holder.executable.c_str())};
  holder.is_program = same_file((proc + "/exe").c_str(), "/proc/self/exe") ||
                      (!holder.executable.empty() && kProgramName == base.get());
  // The state follows the parenthesised command name in /proc/PID/stat.
  std::ifstream stat_file(proc + "/stat");
  const std::string stat_line((std::istreambuf_iterator<char>(stat_file)),
                              std::istreambuf_iterator<char>());
  const auto close = stat_line.rfind(')');
  if (close != std::string::npos && close + 2 < stat_line.size()) {
    const char state = stat_line[close + 2];
    holder.stopped = state == 'T' || state == 't';
  }
  return holder;
}

std::string described(const NameHolder& holder) {
  return "process " + std::to_string(holder.pid) + ", " +
         (holder.executable.empty() ? std::string("its executable unknown") : holder.executable);
}

Result<InstanceRole> hand_over(GDBusConnection* bus, const NameHolder& holder) {
  using R = Result<InstanceRole>;
  if (!holder.is_program) {
    return R::failure(std::string("the session bus name ") + kInstanceBusName + " is held by " +
                      described(holder) +
                      ", which is not this program; end it, or log out and in again");
  }
  if (holder.stopped) {
    return R::failure("another copy of the program (" + described(holder) +
                      ") holds this session but is stopped; continue it (kill -CONT " +
                      std::to_string(holder.pid) + ") or end it");
  }
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kInstanceBusName, kPath, kInterface, "StartedAgain", nullptr, nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kHandTimeoutMs, nullptr, &failure);
  if (!reply) {
    return R::failure("another copy of the program (" + described(holder) +
                      ") runs in this session but does not answer: " + take_error_text(failure));
  }
  g_variant_unref(reply);
  write_log_line("the program already runs in this session: its settings are opened there");
  return R::success(InstanceRole::Handed);
}

// Written on the UI thread, read there after the loop.
std::optional<std::string>& bus_lost_reason() {
  static std::optional<std::string> reason;
  return reason;
}

// The session ends when its bus goes: so does the program, saying why as
// its last word (what it lets go of meanwhile may log that its own links
// to the session went down with it).
void on_bus_closed(GDBusConnection*, gboolean, GError* error, gpointer) {
  bus_lost_reason() = std::string("the session bus has gone (") +
                      (error != nullptr ? error->message : "closed") + "); ending";
  std::raise(SIGTERM);  // handled as Quit is
}

// RequestName without queueing: true when this connection owns the name.
Result<bool> request_name(GDBusConnection* bus) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kInstanceBusName, kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
  if (!reply) {
    return Result<bool>::failure("cannot claim the program's name on the session bus: " +
                                 take_error_text(failure));
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return Result<bool>::success(answer == kPrimaryOwner || answer == kAlreadyOwner);
}

}  // namespace

bool session_bus_lost() { return bus_lost_reason().has_value(); }

const std::optional<std::string>& session_end_reason() { return bus_lost_reason(); }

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
  // A holder that ends between the two questions leaves the name free: ask again.
  std::optional<NameHolder> holder;
  for (int attempt = 0; attempt < 3 && !holder; ++attempt) {
    auto owned = request_name(bus);
    if (!owned) return Result<InstanceRole>::failure(owned.error());
    if (owned.value()) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_signal_connect(bus, "closed", G_CALLBACK(on_bus_closed), nullptr);
      return Result<InstanceRole>::success(InstanceRole::First);
    }
    holder = name_holder(bus);
  }
  g_dbus_connection_unregister_object(bus, object);
  object = 0;
  if (!holder) {
    return Result<InstanceRole>::failure(
        "cannot claim the program's name on the session bus: it keeps changing hands");
  }
  return hand_over(bus, *holder);
}

}  // namespace glowdeck::platform
