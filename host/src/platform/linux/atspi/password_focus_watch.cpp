// The password focus watch: a thread with its own GLib main context and its
// own connection to the accessibility bus. Applications announce there which
// object gained or lost the keyboard focus ("object:state-changed:focused");
// the watch asks the focused object for its role and keeps whether it is a
// password field. A sampler that is about to show keys asks it, and waits
// until the watch has done a round trip with the bus daemon, so that every
// announcement made before the keys were read has been seen.
//
// NOTE: libatspi keeps one process-wide connection to the accessibility bus,
// and GTK's own accessibility bridge in this process uses that connection on
// the UI thread. Moving it to another thread's main context would take the
// program's own windows off the UI thread, so the watch speaks the few
// messages it needs through a connection of its own (GDBus) and takes only
// the names and constants from libatspi's headers.
#include "platform/linux/atspi/password_focus_watch.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/linux/gtk/glib_util.h"
#include "shell/result.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status  // Xlib's macro

namespace glowdeck::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long a sampler waits for the watch to catch up with the bus. The round
// trip takes well under a millisecond on a working desktop.
constexpr auto kCatchUpBound = std::chrono::milliseconds(100);
// How long a focused application may take to tell its object's role.
constexpr int kRoleTimeoutMs = 1000;
// Asking again an application that has not exported its focused object yet
// (GTK 4 exports none until it has joined the accessibility registry, half a
// second after it started); meanwhile the object counts as a password field.
constexpr int kRoleRetries = 80;
constexpr guint kRoleRetryMs = 25;
// Start-up calls, which may start the accessibility bus or its registry.
constexpr int kStartTimeoutMs = 10000;
constexpr const char* kFocusEvent = "object:state-changed:focused";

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

// The accessibility bus of this desktop, looked for where the toolkits look:
// the environment, the X root window, then the bus launcher on the session bus
// (which starts the accessibility bus when none runs yet).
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

class PasswordFocusWatch {
 public:
  PasswordFocusWatch() : context_(g_main_context_new()) {
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      give_up("cannot start a thread");
    }
  }

  // On any thread.
  bool had_focus_since(Clock::time_point since) {
    std::unique_lock lock(mutex_);
    if (!available_) return false;
    const std::uint64_t ticket = ++requested_;
    lock.unlock();
    g_main_context_invoke(context_, &PasswordFocusWatch::on_catch_up_requested, this);
    lock.lock();
    // Past the bound the answer is the one known by then; an object whose role
    // is still unknown counts as a password field.
    caught_up_.wait_for(lock, kCatchUpBound, [&] { return answered_ >= ticket || !available_; });
    if (!available_) return false;
    return password_ || role_pending_ || last_password_end_ >= since;
  }

 private:
  struct Call {
    PasswordFocusWatch* watch;
    std::uint64_t number;  // the ticket of a ping, the generation of a role query
    int attempt = 0;       // of a role query
  };

  // --- on the watch's thread -------------------------------------------------

  void run() {
    name_current_thread("glowdeck-a11y");
    g_main_context_push_thread_default(context_);
    auto address = accessibility_bus_address();
    if (!address) return give_up(address.error());
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.value().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      return give_up("cannot connect to the accessibility bus: " + take_error_text(error));
    }
    g_signal_connect(connection_, "closed", G_CALLBACK(&PasswordFocusWatch::on_closed), this);
    g_dbus_connection_signal_subscribe(connection_, nullptr, ATSPI_DBUS_INTERFACE_EVENT_OBJECT,
                                       "StateChanged", nullptr, "focused", G_DBUS_SIGNAL_FLAGS_NONE,
                                       &PasswordFocusWatch::on_state_changed, this, nullptr);
    // A field that shows or hides its text changes role (a "show password"
    // button); only the focused object's change is looked at.
    g_dbus_connection_signal_subscribe(connection_, nullptr, ATSPI_DBUS_INTERFACE_EVENT_OBJECT,
                                       "PropertyChange", nullptr, "accessible-role",
                                       G_DBUS_SIGNAL_FLAGS_NONE,
                                       &PasswordFocusWatch::on_role_changed, this, nullptr);
    g_dbus_connection_signal_subscribe(connection_, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                       "NameOwnerChanged", "/org/freedesktop/DBus", nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE,
                                       &PasswordFocusWatch::on_name_owner_changed, this, nullptr);
    // Toolkits announce only the events that some listener registered for.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY,
        ATSPI_DBUS_INTERFACE_REGISTRY, "RegisterEvent", g_variant_new("(s)", kFocusEvent), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kStartTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
      return give_up("the accessibility registry does not answer: " + take_error_text(error));
    }
    g_variant_unref(reply);
    {
      std::lock_guard lock(mutex_);
      available_ = true;
    }
    // A close during the start-up calls is dispatched in the loop and ends it.
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_loop_run(loop_);
  }

  void give_up(const std::string& reason) {
    {
      std::lock_guard lock(mutex_);
      available_ = false;
    }
    caught_up_.notify_all();
    if (logged_) return;
    logged_ = true;
    write_log_line("password fields cannot be recognised (" + reason +
                   "), keys typed into them show too");
  }

  static gboolean on_catch_up_requested(gpointer data) {
    auto* self = static_cast<PasswordFocusWatch*>(data);
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(self->mutex_);
      ticket = self->requested_;
    }
    // The daemon answers after it has passed on every message it received
    // before this one, and the reply is dispatched here after them.
    g_dbus_connection_call(self->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &PasswordFocusWatch::on_pinged,
                           new Call{self, ticket});
    return G_SOURCE_REMOVE;
  }

  static void on_pinged(GObject* source, GAsyncResult* result, gpointer data) {
    const Call call = *static_cast<Call*>(data);
    delete static_cast<Call*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
    PasswordFocusWatch& self = *call.watch;
    if (call.number > self.pinged_) self.pinged_ = call.number;
    std::unique_lock lock(self.mutex_);
    self.settle_locked(lock);
  }

  static void on_state_changed(GDBusConnection*, const char* sender, const char* path, const char*,
                               const char*, GVariant* parameters, gpointer data) {
    // (kind, detail1, ...): detail1 is 1 when the object gained the focus.
    if (sender == nullptr || path == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE) ||
        g_variant_n_children(parameters) < 2) {
      return;
    }
    GVariant* detail = g_variant_get_child_value(parameters, 1);
    const bool gained =
        g_variant_is_of_type(detail, G_VARIANT_TYPE_INT32) && g_variant_get_int32(detail) != 0;
    g_variant_unref(detail);
    auto& self = *static_cast<PasswordFocusWatch*>(data);
    // GTK announces a gained focus twice; the role is asked once.
    if (gained == self.is_focused(sender, path)) return;
    if (gained) {
      self.focus_moved_to(sender, path);
    } else {
      self.focus_lost();
    }
  }

  static void on_role_changed(GDBusConnection*, const char* sender, const char* path, const char*,
                              const char*, GVariant*, gpointer data) {
    auto& self = *static_cast<PasswordFocusWatch*>(data);
    if (sender != nullptr && path != nullptr && self.is_focused(sender, path)) self.ask_role();
  }

  static void on_name_owner_changed(GDBusConnection*, const char*, const char*, const char*,
                                    const char*, GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* name = nullptr;
    const char* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, nullptr, &new_owner);
    auto& self = *static_cast<PasswordFocusWatch*>(data);
    if (*new_owner == '\0' && name == self.focused_sender_) self.focus_lost();
  }

  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto& self = *static_cast<PasswordFocusWatch*>(data);
    self.give_up("the accessibility bus closed");
    if (self.loop_ != nullptr) g_main_loop_quit(self.loop_);
  }

  bool is_focused(const char* sender, const char* path) const {
    return !focused_sender_.empty() && focused_sender_ == sender && focused_path_ == path;
  }

  void focus_moved_to(const char* sender, const char* path) {
    focused_sender_ = sender;
    focused_path_ = path;
    {
      std::lock_guard lock(mutex_);
      end_focus_locked();
    }
    ask_role();
  }

  void focus_lost() {
    focused_sender_.clear();
    focused_path_.clear();
    ++generation_;  // an answer still on its way is for an object without focus
    std::unique_lock lock(mutex_);
    end_focus_locked();
    settle_locked(lock);
  }

  void ask_role() {
    ++generation_;
    {
      std::lock_guard lock(mutex_);
      role_pending_ = true;
    }
    send_role_query(new Call{this, generation_});
  }

  void send_role_query(Call* call) {
    g_dbus_connection_call(connection_, focused_sender_.c_str(), focused_path_.c_str(),
                           ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetRole", nullptr,
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kRoleTimeoutMs,
                           nullptr, &PasswordFocusWatch::on_role, call);
  }

  static gboolean on_role_retry(gpointer data) {
    auto* call = static_cast<Call*>(data);
    if (call->number == call->watch->generation_) {
      call->watch->send_role_query(call);
    } else {
      delete call;
    }
    return G_SOURCE_REMOVE;
  }

  static void on_role(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Call*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    guint32 role = ATSPI_ROLE_INVALID;
    if (reply != nullptr) {
      g_variant_get(reply, "(u)", &role);
      g_variant_unref(reply);
    }
    const bool unknown_object =
        error != nullptr && error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_UNKNOWN_METHOD || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT);
    if (error != nullptr) g_error_free(error);
    PasswordFocusWatch& self = *pending->watch;
    // NOTE: GTK 4 announces the focus of objects that it exports on the bus
    // only later; until then they do not exist there.
    if (unknown_object && pending->number == self.generation_ && pending->attempt < kRoleRetries) {
      ++pending->attempt;
      GSource* later = g_timeout_source_new(kRoleRetryMs);
      g_source_set_callback(later, &PasswordFocusWatch::on_role_retry, pending, nullptr);
      g_source_attach(later, self.context_);
      g_source_unref(later);
      return;
    }
    const Call call = *pending;
    delete pending;
    if (call.number != self.generation_) return;
    // An object that cannot tell its role is not known to be a password field.
    std::unique_lock lock(self.mutex_);
    self.role_pending_ = false;
    self.set_password_locked(role == ATSPI_ROLE_PASSWORD_TEXT);
    self.settle_locked(lock);
  }

  // The focused object, if it was or may have been a password field, no
  // longer has the focus.
  void end_focus_locked() {
    if (password_ || role_pending_) last_password_end_ = Clock::now();
    password_ = false;
    role_pending_ = false;
  }

  void set_password_locked(bool password) {
    if (password_ && !password) last_password_end_ = Clock::now();
    password_ = password;
  }

  // Answers the samplers whose ping has come back, once no role is pending.
  void settle_locked(std::unique_lock<std::mutex>& lock) {
    if (role_pending_ || answered_ >= pinged_) return;
    answered_ = pinged_;
    lock.unlock();
    caught_up_.notify_all();
  }

  GMainContext* const context_;
  // The watch's thread only.
  GDBusConnection* connection_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool logged_ = false;
  std::string focused_sender_;
  std::string focused_path_;
  std::uint64_t generation_ = 0;
  std::uint64_t pinged_ = 0;

  // Shared with the samplers.
  std::mutex mutex_;
  std::condition_variable caught_up_;
  bool available_ = false;
  bool password_ = false;
  bool role_pending_ = false;
  Clock::time_point last_password_end_ = Clock::time_point::min();
  std::uint64_t requested_ = 0;
  std::uint64_t answered_ = 0;
};

PasswordFocusWatch& watch() {
  // NOTE: never destroyed: its thread runs until the process ends.
  static auto* const instance = new PasswordFocusWatch;
  return *instance;
}

}  // namespace

bool password_field_had_focus_since(std::chrono::steady_clock::time_point since) {
  return watch().had_focus_since(since);
}

void start_password_focus_watch() { (void)watch(); }

}  // namespace glowdeck::platform
