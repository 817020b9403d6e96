// The global shortcut facility on X11.
#include "platform/linux/x11/hotkeys.h"

#include "shell/hotkey_name.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; the shell's Status is meant below

namespace glowdeck::platform {

namespace {

// The eight modifier bits of a key event's state (the rest are buttons and
// the keyboard group).
constexpr unsigned int kAllModifiers =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

KeySym keysym_for(HotkeyCode code) {
  switch (code) {
    case HotkeyCode::F1:
      return XK_F1;
    case HotkeyCode::F2:
      return XK_F2;
    case HotkeyCode::F3:
      return XK_F3;
    case HotkeyCode::F4:
      return XK_F4;
    case HotkeyCode::F5:
      return XK_F5;
    case HotkeyCode::F6:
      return XK_F6;
    case HotkeyCode::Escape:  // the overlay sees it itself on X11
    case HotkeyCode::Other:
      break;
  }
  return NoSymbol;
}

unsigned int x_modifiers(const Modifiers& m) {
  return (m.shift ? ShiftMask : 0u) | (m.control ? ControlMask : 0u) | (m.alt ? Mod1Mask : 0u) |
         (m.super ? Mod4Mask : 0u);
}

bool same_hotkey(const Hotkey& a, const Hotkey& b) {
  return a.code == b.code && x_modifiers(a.modifiers) == x_modifiers(b.modifiers);
}

}  // namespace

// How often a key whose release may go elsewhere is looked at: a release
// seen this much late still ends a drawing before the hand draws on.
constexpr guint kReleaseWatchMs = 20;

X11Hotkeys::~X11Hotkeys() {
  if (release_watch_ != 0) g_source_remove(release_watch_);
  if (installed_) gdk_window_remove_filter(nullptr, &X11Hotkeys::filter, this);
}

void X11Hotkeys::install(Display* display) {
  if (installed_) return;
  // A held key then repeats as presses only, with one release at the end.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display, True, &supported);
  // Caps Lock, Num Lock and Scroll Lock are states, not modifiers, to the
  // user: grab the key under every combination of them. Every other
  // modifier the server reports counts (AltGr is Mod5 on most layouts).
  int event_base = 0;
  int error_base = 0;
  if (!XQueryExtension(display, "XInputExtension", &xi_opcode_, &event_base, &error_base)) {
    xi_opcode_ = -1;
  }
  unsigned int num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
  if (num_lock == 0) num_lock = Mod2Mask;
  const unsigned int scroll_lock = XkbKeysymToModifiers(display, XK_Scroll_Lock);
  const unsigned int locks = LockMask | num_lock | scroll_lock;
  modifier_mask_ = kAllModifiers & ~locks;
  // Every subset of the lock bits, each once.
  lock_masks_.clear();
  for (unsigned int subset = locks;; subset = (subset - 1) & locks) {
    lock_masks_.push_back(subset);
    if (subset == 0) break;
  }
  // A global filter sees the key events whether they are reported on the
  // root window (grab) or on one of our own focused windows.
  gdk_window_add_filter(nullptr, &X11Hotkeys::filter, this);
  installed_ = true;
}

Status X11Hotkeys::register_hotkey(const Hotkey& hotkey) {
  const std::string name = hotkey_name(hotkey);
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) {
    return Status::failure("cannot register " + name + ": global shortcuts need an X11 display");
  }
  const KeySym keysym = keysym_for(hotkey.code);
  if (keysym == NoSymbol) return Status::failure("cannot register " + name);
  for (const Grab& grab : grabs_) {
    if (same_hotkey(grab.hotkey, hotkey)) return Status::success();
  }
  Display* display = gdk_x11_display_get_xdisplay(gdk_display);
  install(display);
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) {
    return Status::failure("cannot register " + name + ": the keyboard has no such key");
  }
  const unsigned int modifiers = x_modifiers(hotkey.modifiers);
  const Window root = DefaultRootWindow(display);

  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned int locks : lock_masks_) {
    XGrabKey(display, keycode, modifiers | locks, root, True, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error != 0) {
    // Drop the combinations that did succeed: the key is not ours.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int locks : lock_masks_) XUngrabKey(display, keycode, modifiers | locks, root);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (error == BadAccess) {
      return Status::failure(name + " is already taken by another program");
    }
    return Status::failure("cannot register " + name + ": X error " + std::to_string(error));
  }
  grabs_.push_back(Grab{hotkey, keycode, modifiers, false});
  return Status::success();
}

void X11Hotkeys::unregister_all() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return;
  Display* display = gdk_x11_display_get_xdisplay(gdk_display);
  const Window root = DefaultRootWindow(display);
  std::vector<Grab> grabs = std::move(grabs_);
  grabs_.clear();
  gdk_x11_display_error_trap_push(gdk_display);
  for (const Grab& grab : grabs) {
    for (unsigned int locks : lock_masks_) {
      XUngrabKey(display, grab.keycode, grab.modifiers | locks, root);
    }
  }
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (release_watch_ != 0) {
    g_source_remove(release_watch_);
    release_watch_ = 0;
  }
  for (const Grab& grab : grabs) {
    if (grab.down) notify_(grab.hotkey, HotkeyState::Released);
  }
}

void X11Hotkeys::watch_releases() {
  if (release_watch_ != 0) return;
  release_watch_ = g_timeout_add(kReleaseWatchMs, &X11Hotkeys::on_release_watch, this);
}

gboolean X11Hotkeys::on_release_watch(gpointer data) {
  auto* self = static_cast<X11Hotkeys*>(data);
  if (self->release_unreported_keys()) return G_SOURCE_CONTINUE;
  self->release_watch_ = 0;
  return G_SOURCE_REMOVE;
}

// Reports the release of every hotkey held by our book whose key is up on
// the keyboard; true while some hotkey is still held.
bool X11Hotkeys::release_unreported_keys() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return false;
  char keys[32] = {};
  XQueryKeymap(gdk_x11_display_get_xdisplay(gdk_display), keys);
  bool still_held = false;
  for (Grab& grab : grabs_) {
    if (!grab.down) continue;
    const bool physically_down = (keys[grab.keycode / 8] >> (grab.keycode % 8)) & 1;
    if (physically_down) {
      still_held = true;
      continue;
    }
    grab.down = false;
    // A copy: the handler may register or let go of grabs.
    const Hotkey hotkey = grab.hotkey;
    notify_(hotkey, HotkeyState::Released);
    return true;  // grabs_ may have changed; look again at the next tick
  }
  return still_held;
}

GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  return static_cast<X11Hotkeys*>(data)->handle(*static_cast<XEvent*>(xevent));
}

namespace {

bool is_auto_repeat_release(Display* display, const XKeyEvent& release) {
  // Without detectable auto-repeat the server reports a held key as release
  // and press pairs with the same time stamp.
  if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
  XEvent next;
  XPeekEvent(display, &next);
  return next.type == KeyPress && next.xkey.keycode == release.keycode &&
         next.xkey.time == release.time;
}

}  // namespace

GdkFilterReturn X11Hotkeys::handle(XEvent& event) {
  // NOTE: with owner_events the key events go to our own window when it has
  // the focus (after F2/F3 focus the overlay), and GDK selects XInput 2 key
  // events there: those arrive as generic events, not as core KeyPress.
  if (event.type == KeyPress || event.type == KeyRelease) {
    const XKeyEvent& key = event.xkey;
    const bool press = event.type == KeyPress;
    if (!press && is_auto_repeat_release(key.display, key)) {
      for (const Grab& grab : grabs_) {
        if (grab.keycode == key.keycode && grab.down) return GDK_FILTER_REMOVE;
      }
      return GDK_FILTER_CONTINUE;
    }
    return key_event(press, key.keycode, key.state);
  }
  if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_ &&
      event.xcookie.data != nullptr &&
      (event.xcookie.evtype == XI_KeyPress || event.xcookie.evtype == XI_KeyRelease)) {
    const auto* key = static_cast<const XIDeviceEvent*>(event.xcookie.data);
    return key_event(event.xcookie.evtype == XI_KeyPress, static_cast<unsigned int>(key->detail),
                     static_cast<unsigned int>(key->mods.effective));
  }
  return GDK_FILTER_CONTINUE;
}

GdkFilterReturn X11Hotkeys::key_event(bool press, unsigned int keycode, unsigned int state) {
  const unsigned int modifiers = state & modifier_mask_;
  for (Grab& grab : grabs_) {
    if (grab.keycode != keycode) continue;
    if (press) {
      if (grab.modifiers != modifiers) continue;
      if (grab.down) return GDK_FILTER_REMOVE;  // auto-repeat
      grab.down = true;
      notify_(grab.hotkey, HotkeyState::Pressed);
      return GDK_FILTER_REMOVE;
    }
    // The release comes while the grab is active, whatever modifiers were
    // pressed meanwhile; it belongs to the grab whose key is down.
    if (!grab.down) continue;
    grab.down = false;
    const Hotkey hotkey = grab.hotkey;
    // Any other hotkey still held was pressed under this key's grab, which
    // the server has just ended.
    for (const Grab& other : grabs_) {
      if (other.down) watch_releases();
    }
    notify_(hotkey, HotkeyState::Released);
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace glowdeck::platform
