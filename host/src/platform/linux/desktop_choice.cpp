#include "platform/linux/desktop_choice.h"

#include <glib.h>

#include <string>

#include "base/log.h"
#include "platform/linux/gnome/gnome_desktop.h"
#include "platform/linux/kde/plasma_desktop.h"
#include "platform/linux/other_wayland/other_wayland_desktop.h"
#include "platform/linux/sway/sway_desktop.h"
#include "platform/linux/wayland/layer_shell.h"
#include "platform/linux/x11/x11_desktop.h"

namespace glowdeck::platform {

namespace {

struct DesktopEntry {
  std::string_view name;
  bool (*fits)(const Session&);
  std::unique_ptr<Desktop> (*open)();
};

// In order: the first that fits is chosen. A layer-shell compositor that is
// neither sway nor KWin gives the keys no route of the program's, so it is
// served through Xwayland, as any other Wayland desktop.
constexpr DesktopEntry kDesktops[] = {
    {"sway", sway_desktop_fits, open_sway_desktop},
    {"Plasma", plasma_desktop_fits, open_plasma_desktop},
    {"GNOME", gnome_desktop_fits, open_gnome_desktop},
    {"other Wayland", other_wayland_desktop_fits, open_other_wayland_desktop},
    {"X11", x11_desktop_fits, open_x11_desktop},
};

const DesktopEntry& entry_for(const Session& session) {
  for (const DesktopEntry& entry : kDesktops) {
    if (entry.fits(session)) return entry;
  }
  return kDesktops[std::size(kDesktops) - 1];
}

bool set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

Session read_session() {
  SessionFacts facts;
  facts.session_type = g_getenv("XDG_SESSION_TYPE");
  facts.wayland_display = g_getenv("WAYLAND_DISPLAY");
  facts.current_desktop = g_getenv("XDG_CURRENT_DESKTOP");
  facts.layer_shell = set(facts.wayland_display) && wayland_offers_layer_shell();
  Session session;
  session.kind = session_kind(facts);
  session.sway = set(g_getenv("SWAYSOCK"));
  session.kde = lists_desktop(facts.current_desktop, "KDE");
  return session;
}

std::string_view desktop_name_for(const Session& session) { return entry_for(session).name; }

std::unique_ptr<Desktop> choose_desktop() {
  const Session session = read_session();
  auto desktop = entry_for(session).open();
  if (session.kind != SessionKind::X11) {
    const bool native = std::string_view(desktop->gdk_backend()) == "wayland";
    write_log_line("session: " + std::string(session_kind_name(session.kind)) +
                   (native ? ", windows on Wayland" : ", windows on Xwayland"));
  }
  return desktop;
}

}  // namespace glowdeck::platform
