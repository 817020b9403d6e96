// What the secret-prompt check costs per key: the decision the keyboard
// sampler makes before a chip is drawn, timed many times on this machine.
//
// This process plays the terminal program: it holds a pseudo-terminal whose
// session (a shell with a command under it) is its child, as a terminal's
// tab is. When an X server is reachable (DISPLAY), each decision also pays
// for the real questions to it (the focus window's process, the programs
// that show windows), as on an X11 desktop; without one it times the rest.
//
// Prints the median, the 95th percentile and the largest time of a decision,
// with the prompt off and on, and the number of processes on the machine.
#include <dirent.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/linux/desktop/keyboard_holder.h"
#include "platform/linux/secrets/secret_prompt_guard.h"
#include "platform/linux/x11/keyboard_holder_x11.h"

namespace {

using glowdeck::platform::KeyboardHolder;
using Clock = std::chrono::steady_clock;

constexpr int kDecisions = 2000;

// Asks the X server as the real holder does, then names this process as the
// one with the keyboard.
class ThisProcessHolds final : public KeyboardHolder {
 public:
  explicit ThisProcessHolds(std::unique_ptr<KeyboardHolder> x11) : x11_(std::move(x11)) {}
  std::optional<pid_t> focus_process() override {
    if (x11_) (void)x11_->focus_process();
    return ::getpid();
  }
  const std::vector<pid_t>& processes_showing_windows() override {
    return x11_ ? x11_->processes_showing_windows() : none_;
  }
  void take_news() override {
    if (x11_) x11_->take_news();
  }

 private:
  std::unique_ptr<KeyboardHolder> x11_;
  const std::vector<pid_t> none_;
};

pid_t start_on_terminal(int follower) {
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::setsid();
    ::ioctl(follower, TIOCSCTTY, 0);
    // A command under the shell, as sudo under a shell is.
    if (::fork() == 0) {
      for (;;) ::pause();
    }
    for (;;) ::pause();
  }
  return shell;
}

void set_prompt(int follower, bool prompt) {
  termios mode{};
  ::tcgetattr(follower, &mode);
  mode.c_lflag = prompt ? (ICANON | ISIG) : (ICANON | ECHO | ISIG);
  ::tcsetattr(follower, TCSANOW, &mode);
}

int count_processes() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ++count;
  }
  ::closedir(proc);
  return count;
}

void time_decisions(glowdeck::platform::SecretPromptGuard& guard, const char* what, bool expected) {
  std::vector<double> micros;
  micros.reserve(kDecisions);
  int wrong = 0;
  for (int i = 0; i < kDecisions; ++i) {
    const auto since = Clock::now();
    const auto start = Clock::now();
    const bool hidden = guard.hides_keys_read_since(since);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (hidden != expected) ++wrong;
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%-28s median %7.1f us   p95 %7.1f us   max %7.1f us%s\n", what,
              micros[micros.size() / 2], micros[micros.size() * 95 / 100], micros.back(),
              wrong != 0 ? "   (WRONG ANSWERS)" : "");
}

}  // namespace

int main() {
  int leader = -1;
  int follower = -1;
  if (::openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  const pid_t shell = start_on_terminal(follower);
  ::usleep(100000);  // the session has its terminal
  auto x11 = glowdeck::platform::open_x11_keyboard_holder();
  std::printf("secret-prompt decision per key: %d processes on the machine, %s\n",
              count_processes(),
              x11 ? "with the X server's answers (DISPLAY)" : "without an X server");
  glowdeck::platform::SecretPromptGuard guard(std::make_unique<ThisProcessHolds>(std::move(x11)));
  set_prompt(follower, false);
  time_decisions(guard, "terminal at a line", false);
  set_prompt(follower, true);
  time_decisions(guard, "terminal at a password prompt", true);
  ::kill(-shell, SIGKILL);
  ::kill(shell, SIGKILL);
  ::waitpid(shell, nullptr, 0);
  return 0;
}
