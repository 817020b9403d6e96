// F1–F6 on sway: the user's config binds each key, pressed and released, to a
// `nop` command of ours, and sway tells its IPC subscribers of every binding
// it runs. Nothing else lets a program see global keys there.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/sway/sway_held_keys.h"
#include "shell/shell.h"

namespace glowdeck::platform {

// The two config lines that bind `code` (press, then release).
std::vector<std::string> sway_binding_lines(HotkeyCode code);

// Which of the lines for F1–F6 the config text lacks, in order.
std::vector<std::string> missing_sway_binding_lines(std::string_view config);

// Whether the config binds the plain key `code` to something other than ours.
bool sway_key_bound_elsewhere(std::string_view config, HotkeyCode code);

// The hotkey and state of a binding's command, when it is one of ours.
std::optional<std::pair<HotkeyCode, HotkeyState>> sway_hotkey_of_command(std::string_view command);

class SwayHotkeys {
 public:
  using Notify = std::function<void(const Hotkey&, HotkeyState)>;

  explicit SwayHotkeys(Notify notify) : notify_(std::move(notify)) {}
  ~SwayHotkeys();
  SwayHotkeys(const SwayHotkeys&) = delete;
  SwayHotkeys& operator=(const SwayHotkeys&) = delete;

  // On the UI thread. Connects at the first call; fails when sway cannot be
  // reached or when the user's config gives the key to another command.
  Status register_hotkey(const Hotkey& hotkey);

 private:
  Status connect_once();
  Status try_connect();
  void listen();
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer data);
  void take_events();

  Notify notify_;
  int fd_ = -1;
  guint watch_ = 0;
  std::string config_;
  std::string buffer_;
  std::vector<HotkeyCode> registered_;
  SwayHeldKeys held_;
  bool said_early_release_ = false;
  bool connected_ = false;
  std::string failure_;  // why connecting failed: each key is told at once, not after a wait
};

}  // namespace glowdeck::platform
