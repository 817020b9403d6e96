// The password focus watch: a thread with its own GLib main context and its
// own connection to the accessibility bus. Applications announce there which
// object gained or lost the keyboard focus ("object:state-changed:focused");
// the watch asks the focused object for its role and keeps whether it is a
// password field. A sampler that is about to show keys asks it, and waits
// until the watch has done a round trip with the bus daemon, so that every
// announcement made before the keys were read has been seen.
//
// Any client of the bus can announce a focus gain, so a gain is believed only
// from the program that holds the keyboard focus: the desktop tells that
// program's process (keyboard_holder.h), the bus daemon the process of the
// announcing connection. Whenever the watch cannot tell (the bus or the
// focused application does not answer in time, an answer is malformed, the
// announcer cannot be identified) keys are hidden.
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

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/linux/atspi/bus_address.h"
#include "platform/linux/desktop/keyboard_holder.h"
#include "platform/linux/glib/glib_util.h"
#include "shell/result.h"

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
// The bus daemon tells a connection's process itself, at once.
constexpr int kProcessTimeoutMs = 1000;
constexpr const char* kFocusEvent = "object:state-changed:focused";

// Why the watch cannot tell whether a password field has the focus: the log
// line when keys start to be hidden, and the one when they show again.
struct Unsure {
  const char* starts;
  const char* ends;
};
constexpr const char* kFocusKnownAgain =
    "password fields: the focus is known again; keys show again";
constexpr Unsure kBusSilent{
    "password fields: the accessibility bus does not answer; keys are hidden until it does",
    "password fields: the accessibility bus answers again; keys show again"};
constexpr Unsure kRoleLate{
    "password fields: the focused application does not tell its role in time; keys are hidden "
    "until the focus is known again",
    kFocusKnownAgain};
constexpr Unsure kRoleMalformed{
    "password fields: the focused application tells its role in a malformed answer; keys are "
    "hidden until the focus is known again",
    kFocusKnownAgain};
constexpr Unsure kHolderUnknown{
    "password fields: the desktop does not tell which program holds the keyboard focus; keys "
    "are hidden until the focus is known again",
    kFocusKnownAgain};
constexpr Unsure kClaimantWithoutKeyboard{
    "password fields: a program without the keyboard focus announced the focus (a sandboxed "
    "application, whose bus connection is its sandbox's, or a forgery); keys are hidden until "
    "the keyboard focus moves",
    kFocusKnownAgain};
constexpr Unsure kAnnouncerUnknown{
    "password fields: the bus does not tell which program announced the focus; keys are hidden "
    "until the focus is known again",
    kFocusKnownAgain};

enum class Claim { believed, refuted, unknown };

// A focus gain announced by `announcer` while `holder` holds the X keyboard
// focus. Unknown when either cannot be told: that is not a refutation.
Claim judge_focus_claim(std::optional<pid_t> holder, std::optional<pid_t> announcer) {
  if (!holder || !announcer) return Claim::unknown;
  return *holder == *announcer ? Claim::believed : Claim::refuted;
}

class PasswordFocusWatch {
 public:
  explicit PasswordFocusWatch(KeyboardHolderOpener open_holder) : context_(g_main_context_new()) {
    open_holder_ = std::move(open_holder);  // before the thread that uses it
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
    const bool in_time = caught_up_.wait_for(lock, kCatchUpBound,
                                             [&] { return answered_ >= ticket || !available_; });
    if (!available_) return false;
    // Past the bound the focus may have moved to a password field unseen.
    const Unsure* unsure = role_unknown_ != nullptr ? role_unknown_ : claim_unknown_;
    if (!in_time) unsure = pinged_ >= ticket ? &kRoleLate : &kBusSilent;
    const char* line = nullptr;
    if (unsure != nullptr && hiding_ == nullptr) {
      hiding_ = unsure;
      line = unsure->starts;
    } else if (unsure == nullptr && hiding_ != nullptr) {
      line = hiding_->ends;
      hiding_ = nullptr;
    }
    const bool had = unsure != nullptr || password_ || role_pending_ || last_password_end_ >= since;
    lock.unlock();
    if (line != nullptr) write_log_line(line);
    return had;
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
    if (open_holder_) holder_ = open_holder_();
    auto connection = connect_accessibility_bus();
    if (!connection) return give_up(connection.error());
    connection_ = connection.value();
    GError* error = nullptr;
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
    if (!self->ping_in_flight_) self->send_ping();
    return G_SOURCE_REMOVE;
  }

  // The daemon answers after it has passed on every message it received
  // before this one, and the reply is dispatched here after them. One ping at
  // a time: a sampler that asked after it was sent waits for the next one, so
  // a stalled bus does not gather a ping for every keyboard cycle.
  void send_ping() {
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(mutex_);
      ticket = requested_;
    }
    ping_in_flight_ = true;
    g_dbus_connection_call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &PasswordFocusWatch::on_pinged,
                           new Call{this, ticket});
  }

  static void on_pinged(GObject* source, GAsyncResult* result, gpointer data) {
    const Call call = *static_cast<Call*>(data);
    delete static_cast<Call*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) g_variant_unref(reply);
    const bool closed = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
    if (error != nullptr) g_error_free(error);
    PasswordFocusWatch& self = *call.watch;
    self.ping_in_flight_ = false;
    // The keys were read before the ping: a claim believed now may be the
    // focus they went to.
    if (reply != nullptr) self.judge_open_claims();
    bool again = false;
    {
      std::unique_lock lock(self.mutex_);
      // A ping that failed tells nothing of the announcements before it.
      if (reply != nullptr && call.number > self.pinged_) self.pinged_ = call.number;
      again = self.requested_ > self.pinged_;
      self.settle_locked(lock);
    }
    if (again && !closed) self.send_ping();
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
    // The daemon sets the sender, so a loss comes from the focused program.
    if (!gained) {
      if (auto open = self.open_claims_.find(sender);
          open != self.open_claims_.end() && open->second == path) {
        self.open_claims_.erase(open);
      }
      if (self.is_focused(sender, path)) self.focus_lost();
      return;
    }
    // GTK announces a gained focus twice; the role is asked once.
    if (self.is_focused(sender, path) && !self.claim_unknown()) return;
    self.judge_claim(sender, path, self.focus_process(), true);
  }

  // A focus gain is adopted when its announcer holds the keyboard focus;
  // another program's claim leaves the focus where it was. A claim not
  // believed is kept and judged again at each catch-up: an application may
  // announce before the window manager has given its window the focus.
  void judge_claim(const std::string& sender, const std::string& path, std::optional<pid_t> holder,
                   bool fresh) {
    const Claim claim = judge_focus_claim(holder, announcer_process(sender.c_str()));
    if (claim != Claim::believed) {
      open_claims_[sender] = path;
      std::lock_guard lock(mutex_);
      if (claim == Claim::unknown) {
        claim_unknown_ = !holder ? &kHolderUnknown : &kAnnouncerUnknown;
      } else if (fresh && !follows_holder(*holder)) {
        // Neither the claimant nor the program whose object is followed has
        // the keyboard: which one types is unknown. (While the followed
        // program keeps the keyboard, a claim of another is a forgery and
        // changes nothing.)
        claim_unknown_ = &kClaimantWithoutKeyboard;
        claimed_without_keyboard_ = *holder;
      }
      return;
    }
    open_claims_.erase(sender);
    {
      std::lock_guard lock(mutex_);
      claim_unknown_ = nullptr;
    }
    if (!is_focused(sender.c_str(), path.c_str())) focus_moved_to(sender.c_str(), path.c_str());
  }

  // Whether the focused object belongs to the program with the keyboard.
  bool follows_holder(pid_t holder) {
    if (focused_sender_.empty()) return false;
    const auto known = processes_.find(focused_sender_);
    return known != processes_.end() && known->second == holder;
  }

  void judge_open_claims() {
    const bool without_keyboard = [&] {
      std::lock_guard lock(mutex_);
      return claim_unknown_ == &kClaimantWithoutKeyboard;
    }();
    if (open_claims_.empty() && !without_keyboard) return;
    const std::optional<pid_t> holder = focus_process();
    // The keyboard has moved on from the program that could not be told.
    if (without_keyboard && holder != claimed_without_keyboard_) {
      std::lock_guard lock(mutex_);
      claim_unknown_ = nullptr;
    }
    const auto claims = open_claims_;  // judging changes them
    for (const auto& [sender, path] : claims) judge_claim(sender, path, holder, false);
  }

  // NOTE: a call that waits keeps the announcements in their order. The bus
  // daemon answers it itself, so no client of the bus can hold it up.
  std::optional<pid_t> announcer_process(const char* sender) {
    if (auto known = processes_.find(sender); known != processes_.end()) return known->second;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kProcessTimeoutMs, nullptr, &error);
    if (reply == nullptr) {
      g_error_free(error);
      return std::nullopt;
    }
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    // A unique bus name is never given to another connection.
    processes_.emplace(sender, static_cast<pid_t>(pid));
    return static_cast<pid_t>(pid);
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
    if (*new_owner != '\0') return;
    self.processes_.erase(name);
    self.open_claims_.erase(name);
    if (name == self.focused_sender_) self.focus_lost();
  }

  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
    auto& self = *static_cast<PasswordFocusWatch*>(data);
    self.give_up("the accessibility bus closed");
    if (self.loop_ != nullptr) g_main_loop_quit(self.loop_);
  }

  bool is_focused(const char* sender, const char* path) const {
    return !focused_sender_.empty() && focused_sender_ == sender && focused_path_ == path;
  }

  bool claim_unknown() {
    std::lock_guard lock(mutex_);
    return claim_unknown_ != nullptr;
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
      role_unknown_ = nullptr;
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

  // Why an answer to a role query leaves the role unknown, or null.
  static const Unsure* role_unsure(const GError* error) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)) {
      return &kRoleLate;
    }
    // GDBus's word for a reply of another type than asked for.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)) return &kRoleMalformed;
    return nullptr;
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
    const Unsure* unsure = role_unsure(error);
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
    // An object that cannot tell its role is not known to be a password
    // field; one whose answer came late or malformed may be one.
    std::unique_lock lock(self.mutex_);
    self.role_pending_ = false;
    self.role_unknown_ = unsure;
    self.set_password_locked(unsure == nullptr && role == ATSPI_ROLE_PASSWORD_TEXT);
    self.settle_locked(lock);
  }

  // The focused object, if it was or may have been a password field, no
  // longer has the focus.
  void end_focus_locked() {
    if (password_ || role_pending_ || role_unknown_ != nullptr) last_password_end_ = Clock::now();
    password_ = false;
    role_pending_ = false;
    role_unknown_ = nullptr;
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
  // Which program has the keyboard; none when the desktop cannot tell.
  std::optional<pid_t> focus_process() { return holder_ ? holder_->focus_process() : std::nullopt; }

  KeyboardHolderOpener open_holder_;
  std::unique_ptr<KeyboardHolder> holder_;  // asked which program has the keyboard
  bool logged_ = false;
  std::string focused_sender_;
  std::string focused_path_;
  std::uint64_t generation_ = 0;
  bool ping_in_flight_ = false;
  std::unordered_map<std::string, pid_t> processes_;  // of unique bus names
  // The last focus gain of each connection that was not believed: the path.
  std::unordered_map<std::string, std::string> open_claims_;
  // Who had the keyboard when a program without it claimed the focus.
  std::optional<pid_t> claimed_without_keyboard_;

  // Shared with the samplers.
  std::mutex mutex_;
  std::condition_variable caught_up_;
  bool available_ = false;
  bool password_ = false;
  bool role_pending_ = false;
  const Unsure* role_unknown_ = nullptr;   // why the focused object's role is unknown
  const Unsure* claim_unknown_ = nullptr;  // why the last focus gain could not be judged
  const Unsure* hiding_ = nullptr;         // why keys are hidden since the last log line
  Clock::time_point last_password_end_ = Clock::time_point::min();
  std::uint64_t requested_ = 0;
  std::uint64_t pinged_ = 0;
  std::uint64_t answered_ = 0;
};

PasswordFocusWatch& watch(KeyboardHolderOpener open_holder = {}) {
  // NOTE: never destroyed: its thread runs until the process ends.
  static auto* const instance = new PasswordFocusWatch(std::move(open_holder));
  return *instance;
}

}  // namespace

bool password_field_had_focus_since(std::chrono::steady_clock::time_point since) {
  return watch().had_focus_since(since);
}

void start_password_focus_watch(KeyboardHolderOpener open_holder) {
  (void)watch(std::move(open_holder));
}

}  // namespace glowdeck::platform
