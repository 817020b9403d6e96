// The pointer on KDE Plasma under Wayland: KWin tells no client where the
// pointer is, but a KWin script can read it. The program loads a small
// script that calls one D-Bus method of ours at every pointer move.
// Scripts cannot see the buttons; the overlay reports them while it takes
// pointer input itself (drawing).
#pragma once

#include <gio/gio.h>

#include <sys/types.h>
#include <atomic>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/desktop/shared_position.h"
#include "shell/shell.h"

namespace glowdeck::platform {

// The script's text: it sends every position, and the process of every
// window given the keyboard, to `bus_name` (a unique name); it names the
// run with `run_token`.
std::string kwin_pointer_script(std::string_view bus_name, std::string_view run_token);

// The run that the script file at `path` names; nothing when no script of
// ours lies there or it names none.
std::optional<std::string> run_token_of_script_file(const std::string& path);

// The process of the window KWin has given the keyboard, as its script last
// said (KWin knows a Wayland client's process from its socket); nothing
// before the script has said, or while no window has the keyboard. Any thread.
std::optional<pid_t> kwin_active_window_pid();

// Where the program writes its script: a folder of its own in the user's
// runtime folder.
std::string kwin_pointer_script_path();

// Unloads the script KWin knows by `plugin_name` (see
// kwin_pointer_plugin_name); whether KWin had it.
bool unload_kwin_pointer_script(GDBusConnection* bus, const std::string& plugin_name);

// Removes `path` only while it is still the plain file of that device and
// inode and still the script of the run with `run_token`: what that run
// wrote, never what someone (or a newer run) put there since.
bool remove_file_written(const std::string& path, dev_t device, ino_t inode,
                         std::string_view run_token);

class KwinPointer {
 public:
  KwinPointer() = default;
  ~KwinPointer() { stop(); }
  KwinPointer(const KwinPointer&) = delete;
  KwinPointer& operator=(const KwinPointer&) = delete;

  // On the UI thread: offers the method, and loads the script whenever
  // KWin is on the session bus (again after KWin restarts).
  Status start();

  // The overlay's output: its origin in KWin's logical coordinates and its
  // scale (readings are in the output's physical pixels, as on X11).
  void set_output(int x, int y, int scale);

  // From the overlay's own pointer events; `button` counts as GDK's (1–3).
  void set_button(unsigned button, bool down);
  void release_buttons();

  // On the UI thread as the program ends: unloads the script (KWin would
  // keep running it for nobody) and withdraws the method. Idempotent.
  void stop();

  // Any thread: the latest position and buttons.
  PointerReading read() const;

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
  static void on_kwin_appeared(GDBusConnection*, const char* name, const char* owner,
                               gpointer data);
  static void on_kwin_vanished(GDBusConnection*, const char* name, gpointer data);
  void load_script();

  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  guint watch_ = 0;
  std::string kwin_;         // KWin's unique bus name: the only caller believed
  std::string script_path_;  // set once this run wrote it
  std::string plugin_name_;  // this run's script's name in KWin
  std::optional<std::string> earlier_run_;  // the run whose script file this run replaced
  dev_t script_device_ = 0;
  ino_t script_inode_ = 0;
  bool loaded_ = false;
  bool told_missing_ = false;

  SharedPosition position_;
  std::atomic<unsigned> buttons_{0};  // bit 0 left, 1 middle, 2 right
  std::atomic<int> origin_x_{0};
  std::atomic<int> origin_y_{0};
  std::atomic<int> scale_{1};
};

}  // namespace glowdeck::platform
