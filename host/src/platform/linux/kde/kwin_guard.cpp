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
#include "platform/linux/kde/kglobalaccel_holder.h"
#include "platform/linux/kde/kglobalaccel_hotkeys.h"
#include "platform/linux/kde/kwin_pointer.h"
#include "platform/linux/kde/kwin_run_identity.h"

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

// F1-F6 are let go only while the holder file names this run, under its
// lock: a newer run that bound them since keeps them.
void let_go_of_keys_if_ours(GDBusConnection* bus, const std::string& token) {
  auto holder = LockedKeysHolder::open(kglobalaccel_holder_path(), -1);
  if (!holder) {
    write_log_line("guard: " + holder.error() + "; letting go of F1-F6 all the same");
  } else if (judge_keys_holder(token, holder.value().text()) == KeysHolder::NewerRun) {
    std::string newer = holder.value().text().value_or("");
    while (!newer.empty() && newer.back() == '\n') newer.pop_back();
    write_log_line("guard: left F1-F6 alone: run " + newer + " has taken them since");
    return;
  }
  kglobalaccel_let_go(bus);
  write_log_line("guard: let go of F1-F6");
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
  const std::string& token = kwin_run_token();
  write_log_line("guard of run " + token +
                 ": the program ended without letting go of KWin; letting go of what this run "
                 "took, and only that");
  GError* failure = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (!bus) {
    write_log_line(std::string("guard: no session bus: ") + (failure ? failure->message : "?"));
    ::_exit(1);
  }
  if (holds_keys) let_go_of_keys_if_ours(bus, token);
  // Named by this run's token: a newer run's script has another name.
  const std::string plugin = kwin_pointer_plugin_name(token);
  write_log_line(unload_kwin_pointer_script(bus, plugin)
                     ? "guard: unloaded this run's pointer script " + plugin
                     : "guard: this run's pointer script " + plugin +
                           " was not loaded (any other is left alone)");
  if (have_script) {
    write_log_line(remove_file_written(kwin_pointer_script_path(), static_cast<dev_t>(device),
                                       static_cast<ino_t>(inode), token)
                       ? "guard: removed this run's script file"
                       : "guard: left the script file alone: it is not the one this run wrote");
  }
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  ::_exit(0);
}

}  // namespace

void start_kwin_guard() {
  if (guard_pipe >= 0) return;
  (void)kwin_run_token();  // drawn before the fork: the guard knows this run by it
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
