// What the secret-prompt check costs per key: the decision the keyboard
// sampler makes before a chip is drawn, timed many times on this machine.
//
// This process plays the terminal program: it holds pseudo-terminals whose
// sessions (a shell with commands under it) are its children, as a
// terminal's tabs are. Two loads: one tab with one command, and a busy
// terminal of 200 tabs with 3,000 processes under it. When an X server is
// reachable (DISPLAY), each decision also pays for the real questions to it
// (the focus window's process, the programs that show windows), as on an X11
// desktop; without one it times the rest.
//
// Prints, for each load, the median, the 95th percentile and the largest
// time of a decision with the terminals at a line and with one at a password
// prompt, and the share of a core the check takes while a prompt waits (the
// sampler's cycle following it, with no keys), and the number of processes
// on the machine.
#include <dirent.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "platform/linux/desktop/keyboard_holder.h"
#include "platform/linux/secrets/secret_prompt_guard.h"
#include "platform/linux/x11/keyboard_holder_x11.h"

namespace {

using glowdeck::platform::KeyboardHolder;
using Clock = std::chrono::steady_clock;

constexpr int kDecisions = 2000;
constexpr auto kKeyboardCycle = std::chrono::milliseconds(33);
constexpr auto kPromptWait = std::chrono::seconds(10);

// Asks the X server as the real holder does, then names this process as the
// one with the keyboard.
class ThisProcessHolds final : public KeyboardHolder {
 public:
  explicit ThisProcessHolds(KeyboardHolder* x11) : x11_(x11) {}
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
  KeyboardHolder* x11_;
  const std::vector<pid_t> none_;
};

struct Tab {
  int leader = -1;
  int follower = -1;
  pid_t shell = -1;
};

// A shell on a terminal of its own with `commands` processes under it, as
// a tab whose shell runs a pipeline or a build.
Tab open_tab(int commands) {
  Tab tab;
  if (::openpty(&tab.leader, &tab.follower, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  tab.shell = ::fork();
  if (tab.shell == 0) {
    ::setsid();
    ::ioctl(tab.follower, TIOCSCTTY, 0);
    for (int i = 0; i < commands; ++i) {
      if (::fork() == 0) {
        for (;;) ::pause();
      }
    }
    for (;;) ::pause();
  }
  return tab;
}

void close_tab(const Tab& tab) {
  ::kill(-tab.shell, SIGKILL);  // the session's commands are in its group
  ::kill(tab.shell, SIGKILL);
  ::waitpid(tab.shell, nullptr, 0);
  ::close(tab.leader);
  ::close(tab.follower);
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
  std::printf("  %-28s median %8.1f us   p95 %8.1f us   max %8.1f us%s\n", what,
              micros[micros.size() / 2], micros[micros.size() * 95 / 100], micros.back(),
              wrong != 0 ? "   (WRONG ANSWERS)" : "");
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The sampler's cycle while a prompt waits and no key comes: the guard
// looks again now and then to see the prompt end.
void time_prompt_wait(glowdeck::platform::SecretPromptGuard& guard) {
  const bool hidden = guard.hides_keys_read_since(Clock::now());
  const double cpu_before = cpu_seconds();
  const auto start = Clock::now();
  auto next = start;
  while (Clock::now() - start < kPromptWait) {
    guard.follow();
    next += kKeyboardCycle;
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("  %-28s %.2f s of CPU in %.0f s: %.2f %% of a core%s\n", "while a prompt waits", cpu,
              wall, 100 * cpu / wall, hidden ? "" : "   (WRONG ANSWER: not hidden)");
}

void measure(KeyboardHolder* x11, int tabs, int processes) {
  std::vector<Tab> open;
  const int commands = std::max(0, processes / tabs - 1);
  for (int i = 0; i < tabs; ++i) open.push_back(open_tab(commands));
  // The sessions have their terminals, and are no longer new.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::printf("%d tabs, %d processes under the terminal (%d on the machine):\n", tabs,
              tabs * (commands + 1), count_processes());
  glowdeck::platform::SecretPromptGuard guard(std::make_unique<ThisProcessHolds>(x11));
  for (const Tab& tab : open) set_prompt(tab.follower, false);
  time_decisions(guard, "terminals at a line", false);
  set_prompt(open.back().follower, true);
  time_decisions(guard, "one at a password prompt", true);
  time_prompt_wait(guard);
  for (const Tab& tab : open) close_tab(tab);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, under run_bench.py too
  auto x11 = glowdeck::platform::open_x11_keyboard_holder();
  std::printf("secret-prompt decision per key, %s\n",
              x11 ? "with the X server's answers (DISPLAY)" : "without an X server");
  measure(x11.get(), 1, 2);
  measure(x11.get(), 200, 3000);
  return 0;
}
