#include "platform/linux/session.h"

#include <glib.h>

#include "platform/linux/gtk/desktop_report.h"
#include "platform/linux/wayland/layer_shell.h"

namespace glowdeck::platform {

namespace {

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

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

SessionKind session_kind(const SessionFacts& facts) {
  if (!is_wayland_session(facts.session_type, facts.wayland_display)) return SessionKind::X11;
  if (facts.layer_shell) return SessionKind::WaylandLayerShell;
  if (lists_desktop(facts.current_desktop, "GNOME")) return SessionKind::WaylandGnome;
  return SessionKind::WaylandOther;
}

const Session& current_session() {
  static const Session session = [] {
    SessionFacts facts;
    facts.session_type = g_getenv("XDG_SESSION_TYPE");
    facts.wayland_display = g_getenv("WAYLAND_DISPLAY");
    facts.current_desktop = g_getenv("XDG_CURRENT_DESKTOP");
    facts.layer_shell = set(facts.wayland_display) && wayland_offers_layer_shell();
    Session found;
    found.kind = session_kind(facts);
    found.sway = set(g_getenv("SWAYSOCK"));
    found.kde = lists_desktop(facts.current_desktop, "KDE");
    return found;
  }();
  return session;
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
