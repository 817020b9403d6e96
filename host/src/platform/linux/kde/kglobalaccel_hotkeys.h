// F1–F6 on KDE Plasma under Wayland: KGlobalAccel (inside KWin) owns global
// shortcuts there and tells the owning component of each press and release
// over D-Bus. The keys are only defaults: the user may rebind them in the
// system settings.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace glowdeck::platform {

// Qt's key code of F1–F6 (KGlobalAccel speaks Qt key codes); 0 for others.
std::int32_t qt_key_of(HotkeyCode code);

// KGlobalAccel's id of the action bound to `code`: component, action, and
// their names as the system settings show them.
std::vector<std::string> kglobalaccel_action_id(HotkeyCode code);

// What KGlobalAccel's answer to "give this action its default key" means.
enum class ShortcutOutcome {
  Ours,     // the default key is bound to the action
  Rebound,  // the user bound the action to other keys
  Taken,    // no key: another program holds the default
};
ShortcutOutcome judge_shortcut_answer(HotkeyCode code, const std::vector<std::int32_t>& keys);

// Makes every action of the program inactive, so that KGlobalAccel grabs
// none of their keys: after a run that could not (it was killed). Errors go
// to the log.
void kglobalaccel_let_go(GDBusConnection* bus);

class KGlobalAccelHotkeys {
 public:
  using Notify = std::function<void(const Hotkey&, HotkeyState)>;

  explicit KGlobalAccelHotkeys(Notify notify) : notify_(std::move(notify)) {}
  ~KGlobalAccelHotkeys() { release(); }
  KGlobalAccelHotkeys(const KGlobalAccelHotkeys&) = delete;
  KGlobalAccelHotkeys& operator=(const KGlobalAccelHotkeys&) = delete;

  // On the UI thread. Fails when KGlobalAccel cannot be reached or another
  // program holds the key.
  Status register_hotkey(const Hotkey& hotkey);

  // On the UI thread as the program ends: an action left active keeps its
  // key grabbed after the program has gone, and the user's F1 would reach
  // no application. Idempotent.
  void release();

 private:
  Status connect_once();
  Status bind(HotkeyCode code, std::string& note);
  void subscribe();
  static void on_shortcut(GDBusConnection*, const char* sender, const char* path,
                          const char* interface, const char* signal, GVariant* parameters,
                          gpointer data);
  static void on_daemon_appeared(GDBusConnection*, const char* name, const char* owner,
                                 gpointer data);

  Notify notify_;
  GDBusConnection* bus_ = nullptr;
  std::string daemon_;  // KGlobalAccel's unique bus name, the only sender believed
  std::string component_path_;
  guint pressed_ = 0;
  guint released_ = 0;
  guint watch_ = 0;
  std::vector<HotkeyCode> registered_;
  std::vector<HotkeyCode> present_;  // made known to KGlobalAccel, bound or not
  std::vector<HotkeyCode> down_;
};

}  // namespace glowdeck::platform
