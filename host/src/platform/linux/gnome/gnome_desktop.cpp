#include "platform/linux/gnome/gnome_desktop.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "platform/linux/gnome/gnome_extension_state.h"
#include "platform/linux/gnome/gnome_shell_link.h"
#include "platform/linux/reader/reader_link.h"
#include "platform/linux/reader/reader_probe.h"
#include "platform/linux/x11/hotkeys.h"
#include "platform/linux/x11/input_probe.h"
#include "platform/linux/x11/keyboard_holder_x11.h"
#include "platform/linux/x11/primary_monitor.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the shell's Status is meant below

namespace glowdeck::platform {

namespace {

constexpr std::string_view kOverlayHeldBackLine =
    "GNOME Shell before 44.2 lets an overlay take every click (its empty input shape is lost), "
    "so the overlay stays hidden until the extension runs";

class GnomeDesktop final : public Desktop {
 public:
  GnomeDesktop() : link_(hotkey_notify()), grabs_(hotkey_notify()) {}

  const char* gdk_backend() const override { return "x11"; }

  void started() override { held_back_ = !link_.attach() && gnome_shell_loses_input_shapes(); }

  // mutter keeps a managed keep-above window below the top bar (its frame
  // 32 px down, the spotlight 32 px below the pointer) and may hand it the
  // keyboard when another window closes. An override-redirect overlay lies
  // where it is put, in the shell's top window group above the bar, and the
  // window manager never focuses it; while F2 or F3 is held the extension
  // takes the keys instead (Escape).
  OverlaySurface overlay_surface() const override { return {true, nullptr, nullptr}; }

  // The extension keeps the overlay from taking clicks, found by its X11 id
  // (the window is realized as it is made).
  void overlay_made(GtkWindow* window, GtkWidget*) override {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) {
      link_.set_overlay(gdk_x11_window_get_xid(gdk_window));
    }
  }

  void overlay_takes_pointer(bool takes) override { link_.set_overlay_takes_pointer(takes); }
  bool overlay_allowed() const override { return !held_back_; }

  void follow() override {
    link_.watch([this] { extension_appeared(); },
                [this](const std::string& why) { extension_vanished(why); });
  }

  DesktopLimits limits() override {
    DesktopLimits limits;
    if (link_.attached()) {
      limits.log_lines.emplace_back(
          input_reader_running()
              ? "GNOME: the Glowdeck extension reports the pointer, its buttons and F1-F6, the "
                "input reader the keys typed into every application"
              : "GNOME: the Glowdeck extension reports the pointer, its buttons and F1-F6; keys "
                "typed into GTK 3 and X11 (Xwayland) applications show");
      return limits;
    }
    if (!link_.holder().empty()) {
      // It runs: saying otherwise would send the user to turn on what is on.
      const std::string held =
          "The Glowdeck extension for GNOME Shell runs but another vexa-glowdeck holds it (" +
          link_.holder() +
          "), so until that one ends the pointer, clicks and F1-F6 are seen only over X11 "
          "(Xwayland) windows; this one attaches as soon as it does.";
      limits.log_lines.push_back("GNOME: " + held);
      limits.notice.push_back(held);
    } else {
      std::optional<DesktopExtensionState> state;
      if (const auto asked = gnome_extension_state()) state = asked.value();
      const std::string remedy(gnome_extension_remedy(state));
      limits.log_lines.push_back(
          "GNOME: the Glowdeck extension for GNOME Shell (glowdeck@vexa.com) is not running, so "
          "the pointer, clicks and F1-F6 are seen only over X11 (Xwayland) windows; keys typed "
          "into GTK 3 and X11 applications show. " +
          remedy);
      limits.notice.push_back(
          "The Glowdeck extension for GNOME Shell is not running, so the pointer, clicks and "
          "F1-F6 are seen only over X11 (Xwayland) windows; keys typed into GTK 3 and X11 "
          "applications show. " +
          remedy);
    }
    if (held_back_) {
      limits.log_lines.emplace_back(kOverlayHeldBackLine);
      limits.notice.emplace_back(
          "This version of GNOME Shell (before 44.2) would let the overlay take every click "
          "without the extension, so the overlay stays hidden until the extension runs.");
    }
    return limits;
  }

  // Without the extension, the X11 grabs still see the keys over X11 windows.
  Status register_hotkey(const Hotkey& hotkey) override {
    hotkeys_.push_back(hotkey);
    if (link_.attach()) return link_.register_hotkey(hotkey);
    return grabs_.register_hotkey(hotkey);
  }

  // The extension may come (or go) while the program runs: the probe asks
  // it while it is attached, Xwayland otherwise. The extension gives the
  // buttons, so the input reader, where it runs, gives the keys alone.
  Result<std::unique_ptr<InputProbe>> open_input_probe() override {
    return open_probe_with_input_reader(
        [this](bool atspi_keys) {
          auto probe =
              open_x11_input_probe({[this] { return open_keyboard_holder(); }, atspi_keys});
          if (!probe) return probe;
          const RootPoint origin = primary_monitor_origin();
          return Result<std::unique_ptr<InputProbe>>::success(
              with_shell_pointer(std::move(probe.value()), link_, origin.x, origin.y));
        },
        ReaderClicks::kNone);
  }

  bool wants_input_reader() const override { return true; }

  // Without the extension Xwayland's focus is all there is to go by.
  std::unique_ptr<KeyboardHolder> open_keyboard_holder() override {
    return keyboard_holder_told_by(
        [] {
          if (!gnome_reports_focus()) return FocusAnswer{};
          return FocusAnswer{true, gnome_focused_pid()};
        },
        open_x11_keyboard_holder());
  }

  Result<DesktopExtensionState> extension_state() override {
    if (link_.attached()) {
      return Result<DesktopExtensionState>::success(DesktopExtensionState::Running);
    }
    return gnome_extension_state();
  }

  // Only ever at the user's word, from a page that asked first.
  Status enable_extension() override { return gnome_enable_extension(); }

  void stop() override { link_.stop(); }

 private:
  // Turned on while the program runs: F1–F6 move from the X11 grabs to it.
  void extension_appeared() {
    if (!link_.attach()) return;
    for (const Hotkey& hotkey : hotkeys_) {
      if (auto registered = link_.register_hotkey(hotkey); !registered) {
        write_log_line(registered.error());
      }
    }
    grabs_.unregister_all();
    if (held_back_) {
      held_back_ = false;
      write_log_line("the overlay shows now that the GNOME Shell extension runs");
      overlay_allowed_changed();
    }
  }

  // Turned off, or handed to the installed program: back to the X11 grabs.
  void extension_vanished(const std::string& why) {
    write_log_line(why + ": F1-F6 and the pointer are seen over X11 windows only");
    for (const Hotkey& hotkey : hotkeys_) {
      if (auto registered = grabs_.register_hotkey(hotkey); !registered) {
        write_log_line(registered.error());
      }
    }
    if (gnome_shell_loses_input_shapes()) {
      held_back_ = true;
      write_log_line(kOverlayHeldBackLine);
      overlay_allowed_changed();
    }
  }

  GnomeShellLink link_;
  X11Hotkeys grabs_;             // in its place while it does not run
  std::vector<Hotkey> hotkeys_;  // registered, whichever way they went
  // GNOME Shell before 44.2 without the extension: a shown overlay would
  // take every click.
  bool held_back_ = false;
};

}  // namespace

std::string_view gnome_extension_remedy(std::optional<DesktopExtensionState> state) {
  using S = DesktopExtensionState;
  switch (state.value_or(S::NotNeeded)) {
    case S::Off:
      return "It is turned off: turn it on from Glowdeck's welcome or settings (Misc), in the "
             "Extensions app, or with \"gnome-extensions enable glowdeck@vexa.com\".";
    case S::NeedsLogin:
      return "It was installed after you logged in: log out and in again, then turn it on in "
             "Glowdeck's settings (Misc).";
    case S::NotInstalled:
      return "It is not installed: install the vexa-glowdeck package, log out and in again, then "
             "turn it on in Glowdeck's settings (Misc).";
    case S::Failed:
      return "GNOME Shell could not run it (an error, or it is not made for this GNOME "
             "version): \"gnome-extensions info glowdeck@vexa.com\" says why.";
    case S::Running:
      return "It runs but did not answer the program: see the program's log.";
    case S::NotNeeded:
      break;
  }
  return "Turn it on in Glowdeck's settings (Misc), in the Extensions app, or with "
         "\"gnome-extensions enable glowdeck@vexa.com\"; if it was installed after you logged in, "
         "log out and in first.";
}

bool gnome_desktop_fits(const Session& session) {
  return session.kind == SessionKind::WaylandGnome;
}

std::unique_ptr<Desktop> open_gnome_desktop() { return std::make_unique<GnomeDesktop>(); }

}  // namespace glowdeck::platform
