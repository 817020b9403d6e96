#include "platform/linux/kde/kwin_guard.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "platform/linux/kde/kglobalaccel_hotkeys.h"
#include "platform/linux/kde/kwin_pointer.h"

namespace glowdeck::platform {

namespace {

// The program's end of the pipe; the guard holds the other. The program
// writes what the guard must know, "K\n" once it holds keys in KGlobalAccel,
// "S <device> <inode>\n" for the script and "C\n" at a clean exit; its end
// closes when it ends, however it ends.
int guard_pipe = -1;

void tell_guard(const std::string& line) {
  if (guard_pipe < 0) return;
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(guard_pipe, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The guard's life: everything the program said, then its end.
[[noreturn]] void guard(int from_program) {
  bool clean = false;
  bool holds_keys = false;
  bool have_script = false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  std::string pending;
  char chunk[256];
  for (;;) {
    const ssize_t n = ::read(from_program, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line == "C") clean = true;
      if (line == "K") holds_keys = true;
      if (std::sscanf(line.c_str(), "S %llu %llu", &device, &inode) == 2) have_script = true;
    }
  }
  // A run that held nothing (a second copy that handed its start to the
  // first) leaves the first copy's keys alone.
  if (clean || !(holds_keys || have_script)) ::_exit(0);
  write_log_line(
      "the program ended without letting go of KWin: F1-F6 and the pointer script are "
      "let go now");
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) {
    write_log_line(std::string("no session bus: ") + (failure ? failure->message : "?"));
    ::_exit(1);
  }
  kglobalaccel_let_go(bus);
  (void)unload_kwin_pointer_script(bus);
  if (have_script) {
    (void)remove_file_written(kwin_pointer_script_path(), static_cast<dev_t>(device),
                              static_cast<ino_t>(inode));
  }
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  ::_exit(0);
}

}  // namespace

void start_kwin_guard() {
  if (guard_pipe >= 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  if (pid == 0) {
    // Its own session, so that ending the program's process group does not
    // end the guard before it has let go; the signals that end the program
    // cleanly are no concern of it, the program's end is.
    ::setsid();
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::signal(signal_number, SIG_IGN);
    ::prctl(PR_SET_NAME, "glowdeck-guard", 0, 0, 0);
    ::close(ends[1]);
    // Nothing else of the program's stays open here (its display, its
    // compositor): the guard must not keep them alive.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != ends[0]) ::close(fd);
    }
    guard(ends[0]);
  }
  ::close(ends[0]);
  guard_pipe = ends[1];
}

void kwin_guard_holds_keys() { tell_guard("K\n"); }

void kwin_guard_script_written(dev_t device, ino_t inode) {
  tell_guard("S " + std::to_string(static_cast<unsigned long long>(device)) + " " +
             std::to_string(static_cast<unsigned long long>(inode)) + "\n");
}

void disarm_kwin_guard() {
  tell_guard("C\n");
  if (guard_pipe >= 0) ::close(guard_pipe);
  guard_pipe = -1;
}

}  // namespace glowdeck::platform
