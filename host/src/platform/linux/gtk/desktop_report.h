// What the user's desktop lacks for the overlay, said once: in the log and
// in one desktop notification. A desktop without a compositing manager, a
// tray or an X11 session must never leave the user stuck without knowing it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace glowdeck::platform {

struct DesktopGaps {
  bool no_compositor = false;       // the overlay stays unmapped until one runs
  bool no_tray = false;             // no StatusNotifierItem host and no XEmbed tray
  bool wayland = false;             // pointer and keys are seen over X11 windows only
  bool pointer_unknown = false;     // the compositor tells nobody where the pointer is (sway)
  bool buttons_unknown = false;     // the pointer comes from a KWin script, which sees no buttons
  bool no_gnome_extension = false;  // GNOME on Wayland without the program's shell extension
  // Why not, where GNOME Shell said (Running: it runs but did not answer).
  std::optional<DesktopExtensionState> gnome_extension;
  // Without the extension this GNOME Shell would let the overlay take every
  // click, so it stays hidden until the extension runs.
  bool overlay_held_back = false;
};

// Log lines (without the prefix).
inline constexpr std::string_view kNoCompositorLine =
    "no compositing manager is running: the overlay stays hidden until one starts";
inline constexpr std::string_view kNoTrayLine =
    "no system tray found: F5 hides or shows the overlay, F6 opens the settings; "
    "end the program with SIGTERM (pkill -x vexa-glowdeck) or by logging out";
inline constexpr std::string_view kWaylandLine =
    "Wayland session: the pointer and the keys are only seen while an X11 window has the "
    "pointer or the focus";

inline constexpr std::string_view kPointerUnknownLine =
    "sway tells no program where the pointer is: the spotlight starts off and clicks make no "
    "pulse; F2 and F3 draw, and keys typed into GTK 3 and X11 (Xwayland) applications show";

inline constexpr std::string_view kButtonsUnknownLine =
    "Plasma: a KWin script reports the pointer but cannot see the mouse buttons, so clicks make "
    "a pulse only while F2 or F3 is held; keys typed into GTK 3 and X11 (Xwayland) applications "
    "show";

inline constexpr std::string_view kNoGnomeExtensionLine =
    "GNOME: the Glowdeck extension for GNOME Shell (glowdeck@vexa.com) is not running, so the "
    "pointer, clicks and F1-F6 are seen only over X11 (Xwayland) windows; keys typed into GTK 3 "
    "and X11 applications show";

// What the user can do about the extension, for its state; `state` is empty
// when GNOME Shell could not be asked.
std::string_view gnome_extension_remedy(std::optional<DesktopExtensionState> state);

inline constexpr std::string_view kOverlayHeldBackLine =
    "GNOME Shell before 44.2 lets an overlay take every click (its empty input shape is lost), "
    "so the overlay stays hidden until the extension runs";

inline constexpr std::string_view kGnomeExtensionLine =
    "GNOME: the Glowdeck extension reports the pointer, its buttons and F1-F6; keys typed into "
    "GTK 3 and X11 (Xwayland) applications show";

// The session is Wayland by XDG_SESSION_TYPE or WAYLAND_DISPLAY (either may be null).
bool is_wayland_session(const char* session_type, const char* wayland_display);

// The notification's text: one paragraph per gap; empty when nothing lacks.
std::string desktop_gaps_text(const DesktopGaps& gaps);

// On the UI thread after the setup step. Logs the Wayland line at once; after
// a few seconds (a panel started with the session may come up after us)
// looks for a tray, logs its line, and sends one notification naming every
// gap still there, `composited` telling whether a compositing manager runs.
// Without a notification service the log says it all.
// `gnome_extension`: the program's GNOME Shell extension answered (GNOME
// only); `overlay_held_back`: the overlay stays hidden without it.
void report_desktop_gaps(std::function<bool()> composited, bool gnome_extension,
                         bool overlay_held_back);

}  // namespace glowdeck::platform
