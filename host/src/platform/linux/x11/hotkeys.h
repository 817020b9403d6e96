// The global shortcut facility on X11: passive key grabs on the root window,
// delivered through a GDK event filter, one press and one release per
// physical key press.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/shell.h"

// Xlib stays out of headers: it defines macros (Status, Bool) that clash.
struct _XDisplay;
union _XEvent;

namespace glowdeck::platform {

class X11Hotkeys {
 public:
  using Notify = std::function<void(const Hotkey&, HotkeyState)>;

  explicit X11Hotkeys(Notify notify) : notify_(std::move(notify)) {}
  ~X11Hotkeys();
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  // On the UI thread. Fails with a clear text when another client holds the
  // key or the key does not exist on this keyboard.
  Status register_hotkey(const Hotkey& hotkey);

  // On the UI thread: lets go of every grab; a key held meanwhile counts as
  // released, so the overlay does not keep the pointer.
  void unregister_all();

 private:
  struct Grab {
    Hotkey hotkey;
    unsigned int keycode = 0;
    unsigned int modifiers = 0;
    bool down = false;
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer data);
  GdkFilterReturn handle(_XEvent& event);
  GdkFilterReturn key_event(bool press, unsigned int keycode, unsigned int state);
  void install(_XDisplay* display);
  // A hotkey pressed while another one's grab was active loses that grab
  // when the other key goes up; its own release then goes to whichever
  // window has the focus, which is no longer ours when the key hid the
  // overlay (F5). Such keys are watched on the keyboard's state until they
  // go up.
  void watch_releases();
  static gboolean on_release_watch(gpointer data);
  bool release_unreported_keys();

  Notify notify_;
  std::vector<Grab> grabs_;
  std::vector<unsigned int> lock_masks_;  // every combination of the lock modifiers
  unsigned int modifier_mask_ = 0;        // the modifiers that make a key another hotkey
  int xi_opcode_ = -1;
  bool installed_ = false;
  guint release_watch_ = 0;  // the GLib source watching held keys, or 0
};

}  // namespace glowdeck::platform
