// Which desktop the program runs on, found once at start: the overlay's kind
// of window and the source of the hotkeys follow from it.
#pragma once

#include <string_view>

namespace glowdeck::platform {

enum class SessionKind {
  X11,                // an X11 session
  WaylandLayerShell,  // a Wayland compositor that offers wlr-layer-shell (sway, Plasma)
  WaylandGnome,       // GNOME on Wayland: no layer-shell, the overlay goes through Xwayland
  WaylandOther,       // another Wayland compositor without layer-shell
};

struct SessionFacts {
  const char* session_type = nullptr;     // XDG_SESSION_TYPE
  const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
  const char* current_desktop = nullptr;  // XDG_CURRENT_DESKTOP, a colon-separated list
  bool layer_shell = false;               // the compositor offers zwlr_layer_shell_v1
};

SessionKind session_kind(const SessionFacts& facts);

// The session's kind and whether its compositor is sway (SWAYSOCK names its
// IPC socket) or KWin (a KDE session), read from the environment and the
// compositor once.
struct Session {
  SessionKind kind = SessionKind::X11;
  bool sway = false;
  bool kde = false;
  // The overlay is a layer-shell surface and the windows are Wayland windows:
  // only where F1–F6 have a route of their own.
  bool native_wayland() const { return kind == SessionKind::WaylandLayerShell && (sway || kde); }
  // On Plasma a KWin script reports the pointer.
  bool kwin_pointer() const { return native_wayland() && kde && !sway; }
  // On GNOME the program's shell extension reports them, where it runs.
  bool gnome() const { return kind == SessionKind::WaylandGnome; }
  // sway tells no program where the pointer is: a spotlight there would keep
  // its hole in one place while the pointer moves.
  bool pointer_unknown() const { return native_wayland() && !kwin_pointer(); }
};
const Session& current_session();

std::string_view session_kind_name(SessionKind kind);

}  // namespace glowdeck::platform
