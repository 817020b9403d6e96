// What the environment and the compositor say of the session, read once at
// start; the desktop is chosen from it and nothing else asks it again.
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
// IPC socket) or KWin (a KDE session).
struct Session {
  SessionKind kind = SessionKind::X11;
  bool sway = false;
  bool kde = false;
};

std::string_view session_kind_name(SessionKind kind);

// Whether the colon-separated XDG_CURRENT_DESKTOP list names `name`, in any case.
bool lists_desktop(const char* list, std::string_view name);

}  // namespace glowdeck::platform
