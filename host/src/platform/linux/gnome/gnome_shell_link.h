// GNOME on Wayland tells ordinary programs nothing about the pointer or
// global keys; the program's own GNOME Shell extension does, over D-Bus, to
// this program alone: the pointer and its buttons as they change, F1–F6
// pressed and released, and it keeps the overlay from taking clicks.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/shared_position.h"
#include "shell/shell.h"

namespace glowdeck::platform {

// The process of the window GNOME Shell has given the keyboard, as the
// extension last said; nothing while unknown or while no window has it.
// Any thread.
std::optional<pid_t> gnome_focused_pid();
// Whether the extension has told of the focus at all (it runs, attached).
bool gnome_reports_focus();

// The extension's button bits (0 left, 1 middle, 2 right) as a reading's.
void apply_shell_buttons(std::uint32_t buttons, PointerReading& reading);

class GnomeShellLink {
 public:
  using Notify = std::function<void(const Hotkey&, HotkeyState)>;

  explicit GnomeShellLink(Notify notify) : notify_(std::move(notify)) {}
  ~GnomeShellLink() { stop(); }
  GnomeShellLink(const GnomeShellLink&) = delete;
  GnomeShellLink& operator=(const GnomeShellLink&) = delete;

  // On the UI thread: attaches to the extension when it answers. False when
  // it does not (not installed, not enabled, not yet loaded by the shell, or
  // held by another copy).
  bool attach();
  bool attached() const { return attached_.load(std::memory_order_acquire); }
  // Who holds the extension, as it said at the last refused attach ("process
  // 123 (/path/to/vexa-glowdeck)"); empty unless another copy holds it.
  const std::string& holder() const { return holder_; }

  // On the UI thread: `appeared` runs when the extension comes on the bus
  // (turned on after the program started) or tells that the copy holding it
  // has let go; `vanished` after it went while attached (turned off) or was
  // handed to the installed program, with the reason: by then the link has
  // detached and every key it held counts as released.
  void watch(std::function<void()> appeared, std::function<void(const std::string&)> vanished);

  // On the UI thread, once attached: fails when another binding holds the key.
  Status register_hotkey(const Hotkey& hotkey);

  // The overlay's X11 window, which the shell lets take clicks only while
  // it takes the pointer (drawing). On the UI thread.
  void set_overlay(unsigned long xid);
  void set_overlay_takes_pointer(bool takes);

  // On the UI thread as the program ends: the extension lets go of F1–F6
  // and stops watching. Idempotent.
  void stop();

  // Any thread: the latest position (in the shell's logical pixels, which
  // are Xwayland's root pixels) and the buttons down now or since the
  // previous read.
  PointerReading read();

 private:
  void send_overlay();
  void tell_once(const std::string& line);
  void lose();
  static void on_signal(GDBusConnection*, const char* sender, const char* path,
                        const char* interface, const char* signal, GVariant* parameters,
                        gpointer data);

  Notify notify_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::vector<std::string> taken_;
  std::vector<HotkeyCode> registered_;
  std::vector<HotkeyCode> held_;
  guint watch_ = 0;
  std::function<void()> appeared_;
  std::function<void(const std::string&)> vanished_;
  bool told_missing_ = false;
  std::string holder_;
  unsigned long overlay_ = 0;
  bool overlay_takes_pointer_ = false;
  bool overlay_in_flight_ = false;
  bool overlay_again_ = false;
  GCancellable* cancel_ = nullptr;
  std::vector<std::string> told_;
  std::atomic<bool> attached_{false};
  SharedPosition position_;
  std::atomic<std::uint32_t> buttons_{0};
  std::atomic<std::uint32_t> buttons_since_read_{0};
};

// `probe` with its pointer from the extension while `link` is attached,
// relative to the overlay's monitor at (`origin_x`, `origin_y`) in root
// pixels; otherwise the probe's own (Xwayland's, seen over X11 windows only).
std::unique_ptr<InputProbe> with_shell_pointer(std::unique_ptr<InputProbe> probe,
                                               GnomeShellLink& link, int origin_x, int origin_y);

}  // namespace glowdeck::platform
