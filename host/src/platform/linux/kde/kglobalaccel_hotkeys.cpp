#include "platform/linux/kde/kglobalaccel_hotkeys.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/log.h"
#include "platform/linux/glib/glib_util.h"
#include "platform/linux/kde/kglobalaccel_holder.h"
#include "platform/linux/kde/kwin_guard.h"
#include "platform/linux/kde/kwin_run_identity.h"
#include "shell/hotkey_name.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kDaemon = "org.kde.kglobalaccel";
constexpr const char* kDaemonPath = "/kglobalaccel";
constexpr const char* kDaemonInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
constexpr std::string_view kComponent = "vexa-glowdeck";
constexpr std::string_view kComponentName = "Glowdeck";
constexpr std::int32_t kQtKeyF1 = 0x01000030;
// KGlobalAccel's flags of setShortcut.
constexpr guint32 kSetPresent = 2;
constexpr guint32 kIsDefault = 8;
// Calls go to the compositor, which answers at once unless it is stuck.
constexpr int kCallTimeoutMs = 2000;

struct Action {
  HotkeyCode code;
  std::string_view id;
  std::string_view name;
};
constexpr std::array<Action, 6> kActions{{
    {HotkeyCode::F1, "spotlight", "Spotlight on or off"},
    {HotkeyCode::F2, "draw-arrows", "Draw arrows while held"},
    {HotkeyCode::F3, "draw-freehand", "Draw freehand while held"},
    {HotkeyCode::F4, "erase-drawings", "Erase all arrows and strokes"},
    {HotkeyCode::F5, "overlay", "Show or hide the overlay"},
    {HotkeyCode::F6, "settings", "Open the settings"},
}};

const Action* action_of(HotkeyCode code) {
  for (const Action& action : kActions) {
    if (action.code == code) return &action;
  }
  return nullptr;
}

const Action* action_named(std::string_view id) {
  for (const Action& action : kActions) {
    if (action.id == id) return &action;
  }
  return nullptr;
}

GVariant* string_list(const std::vector<std::string>& items) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const std::string& item : items) g_variant_builder_add(&builder, "s", item.c_str());
  return g_variant_builder_end(&builder);
}

// One call to KGlobalAccel; the reply, or the error's text in `error`.
GVariant* call_daemon(GDBusConnection* bus, const char* method, GVariant* parameters,
                      const char* reply_type, std::string& error) {
  GError* failure = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kDaemon, kDaemonPath, kDaemonInterface, method, parameters,
      reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kCallTimeoutMs, nullptr, &failure);
  if (!reply) error = std::string("KGlobalAccel ") + method + ": " + take_error_text(failure);
  return reply;
}

std::string key_text(std::int32_t key) {
  for (int n = 0; n < 35; ++n) {
    if (key == kQtKeyF1 + n) return "F" + std::to_string(n + 1);
  }
  return "Qt key " + std::to_string(key);
}

// An inactive action grabs no key; KGlobalAccel keeps its binding for later.
void set_inactive(GDBusConnection* bus, HotkeyCode code) {
  std::string error;
  if (GVariant* reply = call_daemon(
          bus, "setInactive", g_variant_new("(@as)", string_list(kglobalaccel_action_id(code))),
          nullptr, error)) {
    g_variant_unref(reply);
  } else {
    write_log_line(error);
  }
}

}  // namespace

void kglobalaccel_let_go(GDBusConnection* bus) {
  for (const Action& action : kActions) set_inactive(bus, action.code);
}

std::int32_t qt_key_of(HotkeyCode code) {
  const int index = static_cast<int>(code) - static_cast<int>(HotkeyCode::F1);
  if (code == HotkeyCode::Other || index < 0 || index > 5) return 0;
  return kQtKeyF1 + index;
}

std::vector<std::string> kglobalaccel_action_id(HotkeyCode code) {
  const Action* action = action_of(code);
  if (!action) return {};
  return {std::string(kComponent), std::string(action->id), std::string(kComponentName),
          std::string(action->name)};
}

ShortcutOutcome judge_shortcut_answer(HotkeyCode code, const std::vector<std::int32_t>& keys) {
  const auto bound = std::find_if(keys.begin(), keys.end(), [](std::int32_t k) { return k != 0; });
  if (bound == keys.end()) return ShortcutOutcome::Taken;
  return std::find(keys.begin(), keys.end(), qt_key_of(code)) != keys.end()
             ? ShortcutOutcome::Ours
             : ShortcutOutcome::Rebound;
}

void KGlobalAccelHotkeys::release() {
  if (!bus_) return;
  if (pressed_) g_dbus_connection_signal_unsubscribe(bus_, pressed_);
  if (released_) g_dbus_connection_signal_unsubscribe(bus_, released_);
  if (watch_) g_bus_unwatch_name(watch_);
  pressed_ = released_ = watch_ = 0;
  for (HotkeyCode code : present_) set_inactive(bus_, code);
  registered_.clear();
  present_.clear();
  down_.clear();
  g_clear_object(&bus_);
}

Status KGlobalAccelHotkeys::connect_once() {
  if (bus_) return Status::success();
  GError* failure = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus_) return Status::failure("no session bus: " + take_error_text(failure));
  GVariant* owner = g_dbus_connection_call_sync(
      bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", kDaemon), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, nullptr);
  if (!owner) {
    g_clear_object(&bus_);
    return Status::failure("KGlobalAccel (org.kde.kglobalaccel) is not running");
  }
  const char* name = nullptr;
  g_variant_get(owner, "(&s)", &name);
  daemon_ = name;
  g_variant_unref(owner);
  // Before any key is bound: the guard of an earlier run that goes on late
  // then leaves them to this run.
  if (auto claimed = claim_keys_holder(kglobalaccel_holder_path(), kwin_run_token()); !claimed) {
    write_log_line("KGlobalAccel: " + claimed.error() +
                   ": an earlier run's guard could let go of this run's keys");
  }
  // KWin carries KGlobalAccel: when KWin starts again, the bindings go again.
  watch_ = g_bus_watch_name_on_connection(bus_, kDaemon, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                          &KGlobalAccelHotkeys::on_daemon_appeared, nullptr, this,
                                          nullptr);
  return Status::success();
}

Status KGlobalAccelHotkeys::bind(HotkeyCode code, std::string& note) {
  const auto id = kglobalaccel_action_id(code);
  std::string error;
  GVariant* reply =
      call_daemon(bus_, "doRegister", g_variant_new("(@as)", string_list(id)), nullptr, error);
  if (!reply) return Status::failure(error);
  g_variant_unref(reply);
  // Present from here on, bound or not: let go with the run.
  if (std::find(present_.begin(), present_.end(), code) == present_.end()) present_.push_back(code);
  kwin_guard_holds_keys();
  const std::int32_t key = qt_key_of(code);
  auto set_shortcut = [&](guint32 flags) {
    GVariant* keys = g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, &key, 1, sizeof key);
    return call_daemon(bus_, "setShortcut",
                       g_variant_new("(@as@aiu)", string_list(id), keys, flags), "(ai)", error);
  };
  reply = set_shortcut(kIsDefault);
  if (!reply) return Status::failure(error);
  g_variant_unref(reply);
  // Present, and loaded from the user's settings where they rebound it.
  reply = set_shortcut(kSetPresent);
  if (!reply) return Status::failure(error);
  GVariant* array = g_variant_get_child_value(reply, 0);
  gsize count = 0;
  const auto* items = static_cast<const std::int32_t*>(
      g_variant_get_fixed_array(array, &count, sizeof(std::int32_t)));
  const std::vector<std::int32_t> keys(items, items + count);
  g_variant_unref(array);
  g_variant_unref(reply);
  switch (judge_shortcut_answer(code, keys)) {
    case ShortcutOutcome::Taken:
      return Status::failure(hotkey_name(Hotkey{Modifiers{}, code}) +
                             " is already taken by another program's global shortcut");
    case ShortcutOutcome::Rebound:
      note = "bound to " + key_text(keys.front()) + " in the system settings";
      break;
    case ShortcutOutcome::Ours:
      break;
  }
  return Status::success();
}

void KGlobalAccelHotkeys::subscribe() {
  if (pressed_) return;
  std::string error;
  GVariant* reply = call_daemon(
      bus_, "getComponent", g_variant_new("(s)", std::string(kComponent).c_str()), "(o)", error);
  if (!reply) {
    write_log_line(error + ": F1-F6 are not received");
    return;
  }
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  component_path_ = path;
  g_variant_unref(reply);
  // Only KGlobalAccel's own connection is heard: the name is resolved to
  // its owner for every signal.
  pressed_ = g_dbus_connection_signal_subscribe(
      bus_, kDaemon, kComponentInterface, "globalShortcutPressed", component_path_.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &KGlobalAccelHotkeys::on_shortcut, this, nullptr);
  released_ = g_dbus_connection_signal_subscribe(
      bus_, kDaemon, kComponentInterface, "globalShortcutReleased", component_path_.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &KGlobalAccelHotkeys::on_shortcut, this, nullptr);
}

Status KGlobalAccelHotkeys::register_hotkey(const Hotkey& hotkey) {
  const std::string name = hotkey_name(hotkey);
  if (!hotkey.modifiers.empty() || !action_of(hotkey.code)) {
    return Status::failure("cannot register " + name + " on Plasma");
  }
  if (auto connected = connect_once(); !connected) {
    return Status::failure("cannot register " + name + ": " + connected.error());
  }
  std::string note;
  if (auto bound = bind(hotkey.code, note); !bound) {
    return Status::failure("cannot register " + name + ": " + bound.error());
  }
  if (!note.empty()) write_log_line(name + "'s action is " + note);
  subscribe();
  registered_.push_back(hotkey.code);
  return Status::success();
}

void KGlobalAccelHotkeys::on_shortcut(GDBusConnection*, const char*, const char*, const char*,
                                      const char* signal, GVariant* parameters, gpointer data) {
  auto& self = *static_cast<KGlobalAccelHotkeys*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssx)"))) return;
  const char* component = nullptr;
  const char* action_id = nullptr;
  gint64 timestamp = 0;
  g_variant_get(parameters, "(&s&sx)", &component, &action_id, &timestamp);
  const Action* action = action_named(action_id);
  if (component != kComponent || !action ||
      std::find(self.registered_.begin(), self.registered_.end(), action->code) ==
          self.registered_.end()) {
    return;
  }
  const bool pressed = std::string_view(signal) == "globalShortcutPressed";
  const auto held = std::find(self.down_.begin(), self.down_.end(), action->code);
  if (pressed) {
    if (held != self.down_.end()) return;  // a held key's repeat: one press per hold
    self.down_.push_back(action->code);
  } else {
    if (held == self.down_.end()) return;
    self.down_.erase(held);
  }
  self.notify_(Hotkey{Modifiers{}, action->code},
               pressed ? HotkeyState::Pressed : HotkeyState::Released);
}

void KGlobalAccelHotkeys::on_daemon_appeared(GDBusConnection*, const char*, const char* owner,
                                             gpointer data) {
  auto& self = *static_cast<KGlobalAccelHotkeys*>(data);
  if (self.daemon_ == owner) return;
  self.daemon_ = owner;
  write_log_line("KGlobalAccel started again: binding F1-F6 again");
  // A key held while the compositor went has no release coming.
  for (HotkeyCode code : self.down_) self.notify_(Hotkey{Modifiers{}, code}, HotkeyState::Released);
  self.down_.clear();
  for (HotkeyCode code : self.registered_) {
    std::string note;
    if (auto bound = self.bind(code, note); !bound) write_log_line(bound.error());
  }
}

}  // namespace glowdeck::platform
