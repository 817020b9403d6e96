// The desktop the program runs on, chosen once at start: it gives the
// overlay its surface, the pointer and the keys their sources, F1–F6 their
// route, names the process that holds the keyboard, and says what it cannot
// give. The rest of the program asks it, never which desktop it is.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/desktop/keyboard_holder.h"
#include "platform/linux/desktop/overlay_surface.h"
#include "shell/shell.h"

namespace glowdeck::platform {

// What a desktop tells the program as it runs; called on the UI thread.
struct DesktopEvents {
  std::function<void(const Hotkey&, HotkeyState)> hotkey;
  // Whether the overlay may show has changed (see Desktop::overlay_allowed).
  std::function<void()> overlay_allowed_changed;
};

// What the desktop cannot give, said once at start: lines for the log now,
// and paragraphs for the notification that names every gap.
struct DesktopLimits {
  std::vector<std::string> log_lines;
  std::vector<std::string> notice;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Before GTK starts: the GDK backend of the program's windows.
  virtual const char* gdk_backend() const = 0;
  // Before any thread starts (a process forked to clean up after a crash).
  virtual void before_threads() {}

  // On the UI thread once GTK runs, before any window is made.
  void start(DesktopEvents events) {
    events_ = std::move(events);
    started();
  }
  virtual OverlaySurface overlay_surface() const { return {}; }
  // The overlay's window is made and realized; `view` shows its page.
  virtual void overlay_made(GtkWindow* /*window*/, GtkWidget* /*view*/) {}
  // The overlay takes the pointer (drawing), or lets it through.
  virtual void overlay_takes_pointer(bool /*takes*/) {}
  // False while a shown overlay would take every click here.
  virtual bool overlay_allowed() const { return true; }
  // On the UI thread after the setup step: follows the desktop's own links
  // as they come and go.
  virtual void follow() {}
  // On the UI thread after follow().
  virtual DesktopLimits limits() = 0;
  // The desktop tells nobody where the pointer is: the spotlight starts off.
  virtual bool pointer_unknown() const { return false; }
  // On the UI thread.
  virtual Status register_hotkey(const Hotkey& hotkey) = 0;
  // Whether the keys of other programs' windows are hidden from the program
  // here, so that the input reader, where switched on, is worth starting.
  virtual bool wants_input_reader() const { return false; }
  // The pointer's and the keys' sources, for the thread that calls it.
  virtual Result<std::unique_ptr<InputProbe>> open_input_probe() = 0;
  virtual std::unique_ptr<KeyboardHolder> open_keyboard_holder() = 0;
  // The program's own extension of the desktop's shell, where it needs one.
  virtual Result<DesktopExtensionState> extension_state() {
    return Result<DesktopExtensionState>::success(DesktopExtensionState::NotNeeded);
  }
  virtual Status enable_extension() { return Status::failure("this desktop needs no extension"); }
  // On the UI thread as the program ends: lets go of the keys and the
  // desktop's links. Idempotent.
  virtual void stop() {}

 protected:
  // Links made at start(), where the desktop has any.
  virtual void started() {}
  // Hands F1–F6 to the program as the desktop's route reports them.
  std::function<void(const Hotkey&, HotkeyState)> hotkey_notify() {
    return [this](const Hotkey& hotkey, HotkeyState state) {
      if (events_.hotkey) events_.hotkey(hotkey, state);
    };
  }
  void overlay_allowed_changed() const {
    if (events_.overlay_allowed_changed) events_.overlay_allowed_changed();
  }

 private:
  DesktopEvents events_;
};

}  // namespace glowdeck::platform
