#include "platform/linux/gnome/gnome_shell_link.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "base/log.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/xkb/active_layout.h"
#include "shell/hotkey_name.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kName = "com.vexa.Glowdeck.Shell";
constexpr const char* kPath = "/com/vexa/Glowdeck/Shell";
constexpr const char* kInterface = "com.vexa.Glowdeck.Shell1";
// The shell answers at once when it answers at all; a stuck shell must not
// hold up a key press for long.
constexpr int kCallTimeoutMs = 1000;
// The extension's refusal while another copy holds it; its text names that copy.
constexpr const char* kHeldError = "com.vexa.Glowdeck.Shell1.Error.Held";

constexpr std::pair<HotkeyCode, const char*> kKeys[] = {
    {HotkeyCode::F1, "F1"}, {HotkeyCode::F2, "F2"}, {HotkeyCode::F3, "F3"},
    {HotkeyCode::F4, "F4"}, {HotkeyCode::F5, "F5"}, {HotkeyCode::F6, "F6"},
};

const char* key_name(HotkeyCode code) {
  for (const auto& [key, name] : kKeys) {
    if (key == code) return name;
  }
  return nullptr;
}

// `error` gets the failure's text; `error_name` the D-Bus error's name, if any.
GVariant* call(GDBusConnection* bus, const char* method, GVariant* parameters,
               const char* reply_type, std::string& error, std::string* error_name = nullptr) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kName, kPath, kInterface, method, parameters,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                                                nullptr, &failure);
  if (reply) return reply;
  if (error_name) {
    gchar* name = g_dbus_error_get_remote_error(failure);
    *error_name = name ? name : "";
    g_free(name);
    if (g_dbus_error_is_remote_error(failure)) g_dbus_error_strip_remote_error(failure);
  }
  error = take_error_text(failure);
  return nullptr;
}

// "another vexa-glowdeck holds the extension: process 123 (/tmp/x)" -> "process 123 (/tmp/x)".
std::string holder_in(const std::string& refusal) {
  const std::size_t at = refusal.find(": ");
  return at == std::string::npos ? refusal : refusal.substr(at + 2);
}

// 0 while unknown, -1 while no window has the keyboard.
std::atomic<pid_t> focused_pid{0};

}  // namespace

std::optional<pid_t> gnome_focused_pid() {
  const pid_t pid = focused_pid.load(std::memory_order_acquire);
  if (pid <= 0) return std::nullopt;
  return pid;
}

bool gnome_reports_focus() { return focused_pid.load(std::memory_order_acquire) != 0; }

void apply_shell_buttons(std::uint32_t buttons, PointerReading& reading) {
  reading.left = (buttons & 1u) != 0;
  reading.middle = (buttons & 2u) != 0;
  reading.right = (buttons & 4u) != 0;
}

bool GnomeShellLink::attach() {
  if (attached()) return true;
  GError* failure = nullptr;
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus_) {
    write_log_line("no session bus: " + take_error_text(failure));
    return false;
  }
  // Subscribed before attaching, so the first report is not missed; the
  // signals are sent to this connection alone, from the extension's name.
  if (!subscription_) {
    subscription_ = g_dbus_connection_signal_subscribe(bus_, kName, kInterface, nullptr, kPath,
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &GnomeShellLink::on_signal, this, nullptr);
  }
  std::string error;
  std::string error_name;
  GVariant* reply = call(bus_, "Attach", nullptr, "(as)", error, &error_name);
  if (!reply && error_name == kHeldError) {
    // Not missing, and not refused for what it is: it waits for the door.
    holder_ = holder_in(error);
    tell_once("the Glowdeck GNOME Shell extension runs but another vexa-glowdeck holds it: " +
              holder_ + "; this one attaches as soon as it lets go");
    return false;
  }
  holder_.clear();
  if (!reply) {
    if (!told_missing_) {
      // A refusal is no silence: say which it is.
      const bool refused = error.find("AccessDenied") != std::string::npos;
      write_log_line(std::string("the Glowdeck GNOME Shell extension ") +
                     (refused ? "refuses this program: " : "does not answer: ") + error);
    }
    told_missing_ = true;
    return false;
  }
  GVariantIter* taken = nullptr;
  registered_.clear();
  held_.clear();
  g_variant_get(reply, "(as)", &taken);
  const char* key = nullptr;
  taken_.clear();
  while (g_variant_iter_next(taken, "&s", &key)) taken_.emplace_back(key);
  g_variant_iter_free(taken);
  g_variant_unref(reply);
  attached_.store(true, std::memory_order_release);
  write_log_line("GNOME Shell extension attached: the pointer, its buttons and F1-F6 come from it");
  send_overlay();
  return true;
}

Status GnomeShellLink::register_hotkey(const Hotkey& hotkey) {
  const std::string name = hotkey_name(hotkey);
  const char* key = key_name(hotkey.code);
  if (!hotkey.modifiers.empty() || key == nullptr) {
    return Status::failure("cannot register " + name + " on GNOME");
  }
  if (!attached()) return Status::failure("cannot register " + name + ": no GNOME Shell extension");
  if (std::find(taken_.begin(), taken_.end(), key) != taken_.end()) {
    return Status::failure(name + " is already taken by another program's shortcut in GNOME Shell");
  }
  registered_.push_back(hotkey.code);
  return Status::success();
}

void GnomeShellLink::set_overlay(unsigned long xid) {
  overlay_ = xid;  // sent again at the next attach
  send_overlay();
}

void GnomeShellLink::set_overlay_takes_pointer(bool takes) {
  overlay_takes_pointer_ = takes;
  send_overlay();
}

// Not waited for: F2's press must not wait on the shell. One call at a time:
// a change made meanwhile is sent when it returns, so calls never pile up on
// a shell that is slow to answer, and the last state always arrives.
void GnomeShellLink::send_overlay() {
  if (!attached() || overlay_ == 0) return;
  if (overlay_in_flight_) {
    overlay_again_ = true;
    return;
  }
  if (!cancel_) cancel_ = g_cancellable_new();
  char description[32];
  std::snprintf(description, sizeof description, "0x%lx", overlay_);
  auto done = +[](GObject* source, GAsyncResult* result, gpointer data) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
    if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(failure);  // the link has stopped: `data` may be gone
      return;
    }
    auto& self = *static_cast<GnomeShellLink*>(data);
    self.overlay_in_flight_ = false;
    if (reply) {
      g_variant_unref(reply);
    } else {
      self.tell_once("GNOME Shell extension: the overlay's pointer input cannot be set: " +
                     take_error_text(failure));
    }
    if (std::exchange(self.overlay_again_, false)) self.send_overlay();
  };
  overlay_in_flight_ = true;
  g_dbus_connection_call(bus_, kName, kPath, kInterface, "SetOverlay",
                         g_variant_new("(sb)", description, overlay_takes_pointer_ ? TRUE : FALSE),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel_, done,
                         this);
}

// A shell that keeps failing the same way is said once, not at every key.
void GnomeShellLink::tell_once(const std::string& line) {
  if (std::find(told_.begin(), told_.end(), line) != told_.end()) return;
  told_.push_back(line);
  write_log_line(line);
}

void GnomeShellLink::watch(std::function<void()> appeared,
                           std::function<void(const std::string&)> vanished) {
  if (!bus_ || watch_ != 0) return;
  appeared_ = std::move(appeared);
  vanished_ = std::move(vanished);
  watch_ = g_bus_watch_name_on_connection(
      bus_, kName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, gpointer data) {
        auto& self = *static_cast<GnomeShellLink*>(data);
        if (!self.attached() && self.appeared_) self.appeared_();
      },
      +[](GDBusConnection*, const char*, gpointer data) {
        auto& self = *static_cast<GnomeShellLink*>(data);
        self.holder_.clear();
        if (!self.attached()) return;
        self.lose();
        if (self.vanished_) self.vanished_("the Glowdeck GNOME Shell extension was turned off");
      },
      this, nullptr);
}

// The extension went without a word: what it held is let go here.
void GnomeShellLink::lose() {
  attached_.store(false, std::memory_order_release);
  position_.forget();
  buttons_.store(0, std::memory_order_relaxed);
  buttons_since_read_.store(0, std::memory_order_relaxed);
  focused_pid.store(0, std::memory_order_release);
  const std::vector<HotkeyCode> held = std::move(held_);
  held_.clear();
  for (const HotkeyCode code : held) notify_(Hotkey{Modifiers{}, code}, HotkeyState::Released);
}

void GnomeShellLink::stop() {
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  watch_ = 0;
  if (cancel_) {
    g_cancellable_cancel(cancel_);
    g_clear_object(&cancel_);
  }
  overlay_in_flight_ = overlay_again_ = false;
  if (!bus_) return;
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  subscription_ = 0;
  if (attached()) {
    std::string error;
    if (GVariant* reply = call(bus_, "Detach", nullptr, nullptr, error)) g_variant_unref(reply);
  }
  attached_.store(false, std::memory_order_release);
  g_clear_object(&bus_);
}

void GnomeShellLink::on_signal(GDBusConnection*, const char*, const char*, const char*,
                               const char* signal, GVariant* parameters, gpointer data) {
  auto& self = *static_cast<GnomeShellLink*>(data);
  const std::string_view name(signal);
  // Broadcast as the holder lets go: this copy, refused, may attach now.
  if (name == "Free") {
    if (!self.attached() && self.appeared_) self.appeared_();
    return;
  }
  if (name == "Displaced" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 pid = 0;
    const char* executable = nullptr;
    g_variant_get(parameters, "(u&s)", &pid, &executable);
    if (!self.attached()) return;
    self.lose();
    self.holder_ = "process " + std::to_string(pid) + " (" + executable + ")";
    if (self.vanished_) {
      self.vanished_("the Glowdeck GNOME Shell extension was handed to the installed "
                     "vexa-glowdeck, " + self.holder_ + "; this one attaches when it lets go");
    }
    return;
  }
  if (name == "Pointer" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(iiu)"))) {
    gint32 x = 0;
    gint32 y = 0;
    guint32 buttons = 0;
    g_variant_get(parameters, "(iiu)", &x, &y, &buttons);
    self.position_.store(x, y);
    self.buttons_.store(buttons, std::memory_order_relaxed);
    self.buttons_since_read_.fetch_or(buttons, std::memory_order_relaxed);
    return;
  }
  if (name == "Focus" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(i)"))) {
    gint32 pid = 0;
    g_variant_get(parameters, "(i)", &pid);
    focused_pid.store(pid > 0 ? pid : -1, std::memory_order_release);
    return;
  }
  // Which of the input sources' layouts is active: it labels the keys.
  if (name == "Layout" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) {
    guint32 index = 0;
    g_variant_get(parameters, "(u)", &index);
    set_active_layout(index);
    return;
  }
  if (name == "Hotkey" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) {
    const char* key = nullptr;
    gboolean pressed = FALSE;
    g_variant_get(parameters, "(&sb)", &key, &pressed);
    // Sent only while F2 or F3 is held, when the shell has the keyboard.
    if (std::string_view(key) == "Escape") {
      if (pressed) self.notify_(Hotkey{Modifiers{}, HotkeyCode::Escape}, HotkeyState::Pressed);
      return;
    }
    for (const auto& [code, key_text] : kKeys) {
      if (std::string_view(key) != key_text) continue;
      if (std::find(self.registered_.begin(), self.registered_.end(), code) ==
          self.registered_.end()) {
        return;
      }
      // The extension sends one press per hold and one release.
      const auto held = std::find(self.held_.begin(), self.held_.end(), code);
      if (pressed && held == self.held_.end()) self.held_.push_back(code);
      if (!pressed && held != self.held_.end()) self.held_.erase(held);
      self.notify_(Hotkey{Modifiers{}, code},
                   pressed ? HotkeyState::Pressed : HotkeyState::Released);
      return;
    }
  }
}

PointerReading GnomeShellLink::read() {
  PointerReading reading;
  // A click quicker than the sampler's cycle still counts.
  apply_shell_buttons(buttons_.load(std::memory_order_relaxed) |
                          buttons_since_read_.exchange(0, std::memory_order_relaxed),
                      reading);
  const auto position = position_.load();
  if (!position) return reading;
  reading.position_ok = true;
  reading.x = position->first;
  reading.y = position->second;
  return reading;
}

namespace {

class ShellPointerProbe final : public InputProbe {
 public:
  ShellPointerProbe(std::unique_ptr<InputProbe> probe, GnomeShellLink& link, int origin_x,
                    int origin_y)
      : probe_(std::move(probe)), link_(link), origin_x_(origin_x), origin_y_(origin_y) {}

  PointerReading read_pointer() override {
    if (!link_.attached()) return probe_->read_pointer();
    PointerReading reading = link_.read();
    reading.x -= origin_x_;
    reading.y -= origin_y_;
    return reading;
  }
  void read_key_states(KeyReading& reading) override { probe_->read_key_states(reading); }
  bool keys_may_be_secret() override { return probe_->keys_may_be_secret(); }

 private:
  const std::unique_ptr<InputProbe> probe_;
  GnomeShellLink& link_;
  const int origin_x_;
  const int origin_y_;
};

}  // namespace

std::unique_ptr<InputProbe> with_shell_pointer(std::unique_ptr<InputProbe> probe,
                                               GnomeShellLink& link, int origin_x, int origin_y) {
  return std::make_unique<ShellPointerProbe>(std::move(probe), link, origin_x, origin_y);
}

}  // namespace glowdeck::platform
