// The webview shell: every platform operation the program uses. The program's
// logic is written only against this interface; host/src/platform/<os>/
// implements it, and tests use a recording double.
//
// Thread safety: every operation on `Shell` may be called from any thread.
// Operations that must run on the UI thread are marshalled there by the
// backend; the caller blocks until the answer arrives (no time-out).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace glowdeck {

// A window is named by its label; the backend resolves the label at each call,
// so a handle may be kept on any thread and outlive the window (operations on
// a destroyed window then fail).
struct WindowHandle {
  std::string label;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
};

enum class WindowEventKind { CloseRequested, Other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  // Set by `veto_close` while handling a CloseRequested event.
  bool close_vetoed = false;
};

inline void veto_close(WindowEvent& event) { event.close_vetoed = true; }

// Modifier set of a hotkey; all false is the empty set.
struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  bool empty() const { return !shift && !control && !alt && !super; }
};

// Escape is never registered: a desktop that keeps the keyboard from the
// overlay while it draws (GNOME) reports it in the overlay's stead.
enum class HotkeyCode { F1, F2, F3, F4, F5, F6, Escape, Other };

struct Hotkey {
  Modifiers modifiers;
  HotkeyCode code = HotkeyCode::Other;
};

enum class HotkeyState { Pressed, Released };

// A 32 x 32 RGBA image, row-major, 4 bytes a pixel.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct MenuItem {
  std::string id;  // empty for a separator
  std::string label;
  bool enabled = true;
  bool separator = false;
};

struct Menu {
  std::vector<MenuItem> items;
};

class Shell;

using TrayMenuHandler = std::function<void(Shell&, const std::string& item_id)>;

struct TrayIconConfig {
  std::string id;
  Icon icon;
  Menu menu;
  bool left_button_opens_menu = true;
  TrayMenuHandler on_menu;
};

// One reading of the pointer: position in physical pixels relative to the
// primary monitor's top-left corner, and the three main buttons.
struct PointerReading {
  bool position_ok = false;  // false: the position could not be read
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool left = false;
  bool right = false;
  bool middle = false;
};

// One flag for every Windows virtual-key code (0..255).
using VirtualKeyStates = std::array<bool, 256>;

// One reading of the keyboard. Keys with no virtual-key code count as up.
struct KeyReading {
  // Held at the moment of the reading, all queried before any is looked at.
  VirtualKeyStates down{};
  // Went down since the previous reading, also when already up again; a held
  // key's auto-repeat does not count.
  VirtualKeyStates went_down{};
};

// Per-thread access to the system's input state. Each sampler thread opens its
// own probe and is its only user; a probe is not shared between threads.
enum class DesktopExtensionState {
  NotNeeded,     // the desktop needs none
  Running,       // turned on and running
  Off,           // installed and known to the desktop, turned off
  NeedsLogin,    // installed after the session started: known after a new login
  NotInstalled,  // not on disk
  Failed,        // the desktop could not run it (an error, or not made for its version)
};

class InputProbe {
 public:
  virtual ~InputProbe() = default;
  // The buttons count as down when they are held, and also when they went
  // down and up again since the previous reading.
  virtual PointerReading read_pointer() = 0;
  // Overwrites every flag of `reading`.
  virtual void read_key_states(KeyReading& reading) = 0;
  // Whether the keys of the latest reading may have been typed where a secret
  // is asked: a password field with the keyboard focus, a terminal at a
  // password prompt, a program that asks for secrets holding the keyboard, at
  // some moment from the reading before it until now (it may wait briefly to
  // learn of changes the desktop announced before this call). True also while
  // that cannot be told; false where none of it can be recognised.
  virtual bool keys_may_be_secret() = 0;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows.
  virtual std::optional<WindowHandle> window(std::string_view label) = 0;
  virtual Status show(const WindowHandle& window) = 0;
  virtual Status hide(const WindowHandle& window) = 0;
  virtual Status focus(const WindowHandle& window) = 0;
  virtual Result<bool> is_visible(const WindowHandle& window) = 0;
  virtual Status set_always_on_top(const WindowHandle& window, bool on_top) = 0;
  virtual Status set_ignore_mouse(const WindowHandle& window, bool ignore) = 0;
  virtual Status set_size(const WindowHandle& window, PhysicalSize size) = 0;
  virtual Status set_position(const WindowHandle& window, PhysicalPosition position) = 0;
  // The primary monitor as seen through `window`; none when the system
  // reports no primary monitor.
  virtual Result<std::optional<Monitor>> primary_monitor(const WindowHandle& window) = 0;
  virtual Result<double> scale_factor(const WindowHandle& window) = 0;

  // Emits `event` with `payload_json` to every page that subscribed to it.
  // Safe from any thread; deliveries keep the order of the calls.
  virtual Status emit(std::string_view event, std::string payload_json) = 0;

  // Known folders: the per-user roaming data folder (none when it cannot be
  // determined) and the temporary directory.
  virtual std::optional<std::filesystem::path> roaming_data_dir() = 0;
  virtual std::filesystem::path temp_dir() = 0;

  // Shared state: the application data directory.
  virtual void set_app_dir(std::filesystem::path dir) = 0;
  virtual std::filesystem::path app_dir() const = 0;

  // The user switched the input reader on: the shell starts it where the
  // desktop shows no program the keys of the others, and the probes opened
  // after this take their keys from it. On the UI thread, before the
  // samplers start.
  virtual void use_input_reader() {}

  // Tray.
  virtual Result<MenuItem> create_menu_item(std::string id, std::string label, bool enabled) = 0;
  virtual Result<MenuItem> create_separator() = 0;
  virtual Result<Menu> create_menu(std::vector<MenuItem> items) = 0;
  virtual std::optional<Icon> default_window_icon() = 0;
  virtual Status create_tray_icon(TrayIconConfig config) = 0;

  // Global shortcut facility: the handler given at assembly is called for
  // every press and release of a registered hotkey.
  virtual Status register_hotkey(const Hotkey& hotkey) = 0;

  // Start-at-login facility, with the settings given at assembly.
  virtual Status autostart_enable() = 0;
  virtual Status autostart_disable() = 0;
  virtual Result<bool> autostart_is_enabled() = 0;

  // The program's own extension of the desktop (GNOME Shell's), which some
  // desktops need to tell where the pointer is: its state, and turning it on
  // when the user asks (never otherwise).
  virtual Result<DesktopExtensionState> desktop_extension_state() = 0;
  virtual Status desktop_extension_enable() = 0;

  // Opens `url` with the desktop's default handler, without waiting for it.
  virtual Status open_url(const std::string& url) = 0;

  // Input for the samplers; called on the sampler's own thread.
  virtual Result<std::unique_ptr<InputProbe>> open_input_probe() = 0;

  // Ends the event loop; the process then exits with `exit_code`.
  virtual Status request_exit(int exit_code) = 0;
};

}  // namespace glowdeck
