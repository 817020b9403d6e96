#include "platform/linux/desktop/session.h"

#include <glib.h>

namespace glowdeck::platform {

namespace {

// Wayland by XDG_SESSION_TYPE or WAYLAND_DISPLAY (either may be null).
bool is_wayland_session(const char* session_type, const char* wayland_display) {
  if (session_type != nullptr && g_ascii_strcasecmp(session_type, "wayland") == 0) return true;
  return wayland_display != nullptr && *wayland_display != '\0';
}

}  // namespace

bool lists_desktop(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (entry.size() == name.size() &&
        g_ascii_strncasecmp(entry.data(), name.data(), name.size()) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

SessionKind session_kind(const SessionFacts& facts) {
  if (!is_wayland_session(facts.session_type, facts.wayland_display)) return SessionKind::X11;
  if (facts.layer_shell) return SessionKind::WaylandLayerShell;
  if (lists_desktop(facts.current_desktop, "GNOME")) return SessionKind::WaylandGnome;
  return SessionKind::WaylandOther;
}

std::string_view session_kind_name(SessionKind kind) {
  switch (kind) {
    case SessionKind::X11:
      return "X11";
    case SessionKind::WaylandLayerShell:
      return "Wayland with layer-shell";
    case SessionKind::WaylandGnome:
      return "GNOME on Wayland";
    case SessionKind::WaylandOther:
      return "Wayland without layer-shell";
  }
  return "unknown";
}

}  // namespace glowdeck::platform
