// run_application on Linux: GTK initialisation, the windows, the setup step
// and the event loop.
#include <gtk/gtk.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "platform/linux/desktop_choice.h"
#include "platform/linux/glib/quiet_library_notices.h"
#include "platform/linux/gtk/session_instance.h"
#include "platform/linux/gtk/shell.h"

#include <X11/Xlib.h>
#undef Status  // Xlib's macro; the shell's Status is meant below

namespace glowdeck {

namespace {

// The X server is gone (it ended, or the session closed). Every connection
// of ours, the UI thread's and each sampler's, ends up here; the first to
// notice ends the process at once. exit() would run static destructors
// under the other threads' feet, so _exit() it is.
int on_lost_display(Display* display) {
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (!ending.test_and_set()) {
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    write_log_line("lost the connection to the X server " +
                   std::string(name != nullptr ? name : "") + "; ending");
    ::_exit(EXIT_FAILURE);
  }
  for (;;) ::pause();  // the first thread is ending the process
}

}  // namespace

Result<int> run_application(const AppConfig& config, Handlers handlers) {
  platform::quiet_library_notices();
  auto desktop = platform::choose_desktop();
  desktop->before_threads();
  // Sampler threads open X connections of their own; Xlib must know first.
  static const bool threads_ready = XInitThreads() != 0;
  if (!threads_ready) return Result<int>::failure("cannot initialise Xlib for threads");
  // The program is an X11 client (global key grabs, input shapes), also in a
  // Wayland session through XWayland, except where the desktop gives the
  // overlay a layer of its own and the keys a route (sway, Plasma): its
  // windows are Wayland windows there, while the samplers still read Xwayland.
  gdk_set_allowed_backends(desktop->gdk_backend());
  // Without a GPU, WebKit composites with Mesa's llvmpipe, whose worker
  // threads cost more in hand-offs than they win on the overlay's simple
  // frames: rasterize on the compositor thread. The web processes inherit
  // this; GPU drivers ignore it, and a value the user set is kept.
  g_setenv("LP_NUM_THREADS", "0", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) {
    return Result<int>::failure("cannot open the display (is DISPLAY set?)");
  }
  // One program per session: a second start hands its request to the first
  // and ends before it shows or grabs anything. Asked once the display is
  // open, so that a start without one says that first.
  static platform::GtkShell* running = nullptr;
  auto role = platform::claim_session_instance([] {
    if (running != nullptr) running->started_again();
  });
  if (!role) return Result<int>::failure(role.error());
  if (role.value() == platform::InstanceRole::Handed) return Result<int>::success(EXIT_SUCCESS);
  // After GTK's own: last set wins, for every connection of the process.
  XSetIOErrorHandler(on_lost_display);
  // NOTE: never destroyed: the detached sampler threads keep calling the
  // shell until the process ends; after the loop it answers them with errors.
  auto* shell = new platform::GtkShell(config, std::move(handlers), std::move(desktop));
  running = shell;
  if (auto status = shell->create_windows(); !status) {
    return Result<int>::failure(status.error());
  }
  auto code = shell->run();
  if (const auto& reason = platform::session_end_reason()) write_log_line(*reason);
  return code;
}

}  // namespace glowdeck
