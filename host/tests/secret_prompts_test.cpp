#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/linux/desktop/keyboard_holder.h"
#include "platform/linux/secrets/process_table.h"
#include "platform/linux/secrets/secret_programs.h"
#include "platform/linux/secrets/secret_prompt_guard.h"
#include "platform/linux/secrets/terminal_prompt.h"
#include "platform/linux/secrets/terminal_states.h"
#include "temp_dir.h"

namespace glowdeck::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(TerminalPromptTest, EchoOffInLineModeIsAPromptAndNothingElseIs) {
  struct Case {
    const char* what;
    tcflag_t local_modes;
    bool prompt;
  };
  const Case cases[] = {
      {"getpass, sudo, read -s", ICANON | ISIG | ECHONL, true},
      {"a plain line (cat, a shell without line editing)", ICANON | ECHO | ECHOE | ISIG, false},
      {"vim, less, a readline shell", ISIG, false},
      {"raw mode (ssh, a multiplexer's client)", 0, false},
      {"echo on without line mode", ECHO, false},
  };
  for (const Case& c : cases) {
    termios mode{};
    mode.c_lflag = c.local_modes;
    EXPECT_EQ(is_password_prompt(mode), c.prompt) << c.what;
  }
}

TEST(TerminalPromptTest, OnlyPseudoTerminalsHaveAFollowerPath) {
  EXPECT_EQ(pseudo_terminal_path(makedev(136, 0)), "/dev/pts/0");
  EXPECT_EQ(pseudo_terminal_path(makedev(136, 255)), "/dev/pts/255");
  EXPECT_EQ(pseudo_terminal_path(makedev(137, 4)), "/dev/pts/260");
  EXPECT_EQ(pseudo_terminal_path(makedev(143, 0)), "/dev/pts/1792");
  EXPECT_EQ(pseudo_terminal_path(makedev(4, 1)), std::nullopt);    // a virtual console
  EXPECT_EQ(pseudo_terminal_path(makedev(144, 0)), std::nullopt);  // past the pty majors
  EXPECT_EQ(pseudo_terminal_path(0), std::nullopt);                // no terminal
}

TEST(ProcessStatTest, ParsesAroundAnyCommandName) {
  const auto plain = parse_process_stat(
      "4242 (bash) S 4200 4242 4242 34817 4250 4194304 120 0 0 0 1 0 0 0 20 0 1 0 987654 8568832 "
      "1280 18446744073709551615 1 1 0 0 0 0 65536 3686404 1266761467 0 0 0 17 1 0 0 0 0 0\n");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->pid, 4242);
  EXPECT_EQ(plain->parent, 4200);
  EXPECT_EQ(plain->terminal, makedev(136, 1));
  EXPECT_EQ(plain->start_time, 987654u);
  // A name may hold spaces and parentheses of its own.
  const auto odd = parse_process_stat("7 (a) (b ) c) R 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 55\n");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->parent, 1);
  EXPECT_EQ(odd->terminal, 0u);
  EXPECT_EQ(odd->name, "a) (b ) c");
  EXPECT_EQ(odd->start_time, 55u);
  for (const char* malformed :
       {"", "12", "12 (x", "x (y) S 1 2 3 4", "12 (x) S 1 2 3",
        "12 (x) S one 2 3 4 5 0 0 0 0 0 0 0 0 0 20 0 1 0 55",
        "12 (x) S 1 2 3 -4 5 0 0 0 0 0 0 0 0 0 20 0 1 0 55",
        "12 (x) S 1 2 3 4 5 0 0 0 0 0 0 0 0 0 20 0 1 0",        // no start time
        "12 (x) S 1 2 3 4 5 0 0 0 0 0 0 0 0 0 20 0 1 0 soon"}) {
    EXPECT_FALSE(parse_process_stat(malformed)) << malformed;
  }
}

TEST(ProcessStatTest, CountersFromLoadavg) {
  const auto counters = parse_process_counters("0.20 0.18 0.12 1/80 11206\n");
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->threads, 80);
  EXPECT_EQ(counters->last_pid, 11206);
  for (const char* malformed : {"", "0.20 0.18 0.12 1/80", "0.20 0.18 0.12 80 11206",
                                "0.20 0.18 0.12 1/x 11206"}) {
    EXPECT_FALSE(parse_process_counters(malformed)) << malformed;
  }
}

// A folder laid out as /proc is: one folder a process with its stat file
// (started `start` clock ticks after boot), and the counters of loadavg.
void add_process(const fs::path& proc, pid_t pid, pid_t parent, dev_t terminal,
                 const std::string& name = "p", unsigned long long start = 1) {
  fs::create_directories(proc / std::to_string(pid));
  std::ofstream(proc / std::to_string(pid) / "stat")
      << pid << " (" << name << ") S " << parent << " " << pid << " " << pid << " " << terminal
      << " -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << start << " 0 0\n";
}

void set_counters(const fs::path& proc, pid_t last_pid, int threads) {
  std::ofstream(proc / "loadavg") << "0.00 0.00 0.00 1/" << threads << " " << last_pid << "\n";
}

unsigned long long ticks_now() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  const auto hz = static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK));
  return static_cast<unsigned long long>(now.tv_sec) * hz;
}

TEST(ProcessTableTest, TerminalsOfEveryDescendantButNotTheRootsOwn) {
  testing::TempDir temp;
  const fs::path proc = temp.path();
  const dev_t launcher_tab = makedev(136, 1);  // the terminal the root was started from
  add_process(proc, 1, 0, 0);
  add_process(proc, 100, 1, launcher_tab);       // the terminal program
  add_process(proc, 101, 100, makedev(136, 2));  // a tab's shell
  add_process(proc, 102, 101, makedev(136, 2));  // a command in it, same tab
  add_process(proc, 103, 102, makedev(136, 3));  // su --pty under it: a terminal of its own
  add_process(proc, 104, 100, launcher_tab);     // a helper that kept the launcher's
  add_process(proc, 105, 100, 0);                // a helper with none
  add_process(proc, 200, 1, makedev(136, 9));    // another program's
  fs::create_directories(proc / "self");
  ProcessTable table(proc);
  auto terminals = table.descendant_terminals(100);
  std::sort(terminals.begin(), terminals.end());
  EXPECT_EQ(terminals, (std::vector<dev_t>{makedev(136, 2), makedev(136, 3)}));
  EXPECT_TRUE(table.descendant_terminals(999).empty());
  // A new tab, seen at the next question.
  add_process(proc, 106, 100, makedev(136, 4));
  EXPECT_EQ(table.descendant_terminals(100).size(), 3u);
  // A descendant that moves to a terminal of its own after it started.
  add_process(proc, 105, 100, makedev(136, 5));
  EXPECT_EQ(table.descendant_terminals(100).size(), 4u);
}

TEST(ProcessTableTest, AMultiplexersClientBringsInTheTerminalsOfItsServersPanes) {
  testing::TempDir temp;
  const fs::path proc = temp.path();
  add_process(proc, 1, 0, 0);
  add_process(proc, 100, 1, 0);                                // the terminal program
  add_process(proc, 101, 100, makedev(136, 2), "bash");        // its tab
  add_process(proc, 300, 1, 0, "tmux: server");                // detached, no terminal
  add_process(proc, 301, 300, makedev(136, 7), "bash");        // a pane
  add_process(proc, 302, 301, makedev(136, 7), "sudo");        // asking there
  add_process(proc, 400, 1, makedev(136, 9), "tmux: server");  // not a server: it has a terminal
  add_process(proc, 401, 400, makedev(136, 10));
  ProcessTable table(proc);
  EXPECT_EQ(table.descendant_terminals(100), (std::vector<dev_t>{makedev(136, 2)}));
  add_process(proc, 102, 101, makedev(136, 2), "tmux: client");  // tmux attach in the tab
  auto terminals = table.descendant_terminals(100);
  std::sort(terminals.begin(), terminals.end());
  EXPECT_EQ(terminals, (std::vector<dev_t>{makedev(136, 2), makedev(136, 7)}));
}

// No process is read again round the table here: what is seen comes from
// the rules for new, given-out, orphaned and young processes alone.
TEST(ProcessTableTest, APidGivenOutAgainIsReadAsTheNewProcess) {
  testing::TempDir temp;
  const fs::path proc = temp.path();
  add_process(proc, 1, 0, 0);
  add_process(proc, 100, 1, 0);                        // the terminal program
  add_process(proc, 101, 100, makedev(136, 2), "bash", 10);  // its tab
  add_process(proc, 200, 1, makedev(136, 9), "other", 20);   // another program
  add_process(proc, 201, 200, makedev(136, 9), "other", 30);
  set_counters(proc, 400, 5);
  ProcessTable table(proc, 0);
  EXPECT_EQ(table.descendant_terminals(100), (std::vector<dev_t>{makedev(136, 2)}));

  // 201 ends, and pids come round (past the largest, from the low ones
  // again) to give 201 to `su --pty` in the tab, which takes a terminal of
  // its own.
  add_process(proc, 201, 101, makedev(136, 3), "su", 900);
  set_counters(proc, 205, 5);
  auto terminals = table.descendant_terminals(100);
  std::sort(terminals.begin(), terminals.end());
  EXPECT_EQ(terminals, (std::vector<dev_t>{makedev(136, 2), makedev(136, 3)}));

  // 200 ends (its child 202 goes to 1) and 200 is given to a command in the
  // tab: 202 is no child of it.
  add_process(proc, 202, 200, makedev(136, 11), "other", 950);
  set_counters(proc, 202, 6);
  EXPECT_EQ(table.descendant_terminals(100).size(), 2u);
  add_process(proc, 202, 1, makedev(136, 11), "other", 950);
  add_process(proc, 200, 101, makedev(136, 2), "sleep", 1000);
  set_counters(proc, 200, 6);
  terminals = table.descendant_terminals(100);
  std::sort(terminals.begin(), terminals.end());
  EXPECT_EQ(terminals, (std::vector<dev_t>{makedev(136, 2), makedev(136, 3)}));
}

TEST(ProcessTableTest, AYoungProcessIsReadAgainUntilItHasTakenItsTerminal) {
  testing::TempDir temp;
  const fs::path proc = temp.path();
  add_process(proc, 1, 0, 0);
  add_process(proc, 100, 1, 0);
  // A tab's shell just made: it has not called setsid yet.
  add_process(proc, 101, 100, 0, "bash", ticks_now());
  set_counters(proc, 101, 3);
  ProcessTable table(proc, 0);
  EXPECT_TRUE(table.descendant_terminals(100).empty());
  // It takes its terminal; nothing else happens on the machine.
  add_process(proc, 101, 100, makedev(136, 4), "bash", ticks_now());
  EXPECT_EQ(table.descendant_terminals(100), (std::vector<dev_t>{makedev(136, 4)}));
}

TEST(TerminalStatesTest, AHeldTerminalIsReadAfreshAndLetGoSoItsOtherSideSeesTheEnd) {
  int leader = -1;
  int follower = -1;
  ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
  struct stat info {};
  ASSERT_EQ(::fstat(follower, &info), 0);
  TerminalStates states;
  std::string why;
  EXPECT_EQ(states.read(info.st_rdev, why), TerminalState::line) << why;
  termios mode{};
  ::tcgetattr(follower, &mode);
  mode.c_lflag = ICANON | ISIG;
  ::tcsetattr(follower, TCSANOW, &mode);
  EXPECT_EQ(states.read(info.st_rdev, why), TerminalState::prompt) << why;

  // Its session ends: while it is held the terminal program sees no end.
  ::close(follower);
  ::fcntl(leader, F_SETFL, O_NONBLOCK);
  char byte = 0;
  EXPECT_EQ(::read(leader, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  states.keep_only({});
  EXPECT_EQ(::read(leader, &byte, 1), -1);
  EXPECT_EQ(errno, EIO);
  ::close(leader);

  // A held terminal whose terminal program closed it is not read as it was.
  ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::fstat(follower, &info), 0);
  ::close(follower);
  EXPECT_EQ(states.read(info.st_rdev, why), TerminalState::line) << why;
  ::close(leader);
  EXPECT_EQ(states.read(info.st_rdev, why), TerminalState::unreadable);
}

TEST(SecretProgramsTest, MatchedOnTheExecutablesName) {
  struct Case {
    const char* executable;
    bool cut_short;
    const char* program;  // null: not one
  };
  const Case cases[] = {
      {"pinentry", false, "pinentry"},
      {"pinentry-gtk-2", false, "pinentry"},
      {"pinentry-qt", false, "pinentry"},
      {"x11-ssh-askpass", false, "x11-ssh-askpass"},
      {"ksshaskpass", false, "ksshaskpass"},
      {"polkit-gnome-authentication-agent-1", false, "polkit-gnome-authentication-agent-1"},
      {"polkit-gnome-au", true, "polkit-gnome-authentication-agent-1"},  // the kernel's cut
      {"gcr-prompter", false, "gcr-prompter"},
      {"i3lock", false, "i3lock"},
      {"xscreensaver", false, "xscreensaver"},
      {"kwalletd5", false, "kwalletd5"},
      {"xterm", false, nullptr},
      {"pinentryx", false, nullptr},
      {"polkit-gnome-au", false, nullptr},  // a whole name, not a cut one
      {"i3lock-wrapper", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    const auto program = secret_prompt_program(c.executable, c.cut_short);
    if (c.program == nullptr) {
      EXPECT_FALSE(program) << c.executable;
    } else {
      EXPECT_EQ(program, std::string_view(c.program)) << c.executable;
    }
  }
}

class FixedHolder final : public KeyboardHolder {
 public:
  std::optional<pid_t> focus;
  std::vector<pid_t> showing;
  std::optional<pid_t> focus_process() override { return focus; }
  const std::vector<pid_t>& processes_showing_windows() override { return showing; }
  void take_news() override {}
};

// A child process whose controlling terminal is a fresh pseudo-terminal, as
// a terminal program's shell is; this process holds the other side, as the
// terminal program does.
class TerminalSession {
 public:
  TerminalSession() {
    if (::openpty(&leader_, &follower_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::setsid();
      ::ioctl(follower_, TIOCSCTTY, 0);
      for (;;) ::pause();
    }
    // The child has its terminal once /proc says so.
    for (int i = 0; i < 200 && ProcessTable().descendant_terminals(::getpid()).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~TerminalSession() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    ::close(leader_);
    ::close(follower_);
  }

  void set_local_modes(tcflag_t modes) {
    termios mode{};
    ::tcgetattr(follower_, &mode);
    mode.c_lflag = modes;
    ::tcsetattr(follower_, TCSANOW, &mode);
  }

 private:
  int leader_ = -1;
  int follower_ = -1;
  pid_t child_ = -1;
};

TEST(SecretPromptGuardTest, ATerminalAtAPromptHidesKeysUntilThePromptEnds) {
  TerminalSession session;
  auto holder = std::make_unique<FixedHolder>();
  holder->focus = ::getpid();
  SecretPromptGuard guard(std::move(holder));

  session.set_local_modes(ICANON | ECHO | ISIG);  // a command reading a line
  EXPECT_EQ(guard.judge().rule, SecretRule::none);
  session.set_local_modes(ISIG);  // vim, or a readline shell
  EXPECT_EQ(guard.judge().rule, SecretRule::none);
  const auto before_prompt = Clock::now();
  EXPECT_FALSE(guard.hides_keys_read_since(before_prompt));

  session.set_local_modes(ICANON | ISIG | ECHONL);  // sudo asks
  EXPECT_EQ(guard.judge().rule, SecretRule::terminal_prompt);
  EXPECT_TRUE(guard.hides_keys_read_since(Clock::now()));

  session.set_local_modes(ICANON | ECHO | ISIG);  // the password was read
  const auto after_end = Clock::now();
  // Keys read before the end was seen may still be the password's last.
  EXPECT_TRUE(guard.hides_keys_read_since(before_prompt));
  EXPECT_FALSE(guard.hides_keys_read_since(after_end + std::chrono::seconds(1)));
}

TEST(SecretPromptGuardTest, AProgramThatAsksForSecretsHidesKeysWithTheFocusOrAWindow) {
  testing::TempDir temp;
  // A real process whose executable is named as GnuPG's GTK PIN entry.
  const fs::path pinentry = temp.path() / "pinentry-gtk-2";
  fs::copy_file("/bin/sleep", pinentry);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(pinentry.c_str(), "pinentry-gtk-2", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool cut_short = false;
  for (int i = 0; i < 200 && process_executable_name(child, cut_short) != "pinentry-gtk-2"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto holder = std::make_unique<FixedHolder>();
  FixedHolder& desktop = *holder;
  SecretPromptGuard guard(std::move(holder));

  desktop.focus = child;
  EXPECT_EQ(guard.judge().rule, SecretRule::secret_program);
  EXPECT_EQ(guard.judge().subject, "pinentry");
  // A grab of the keyboard leaves the focus elsewhere; its window shows.
  desktop.focus = ::getppid();
  desktop.showing = {::getppid(), child};
  EXPECT_EQ(guard.judge().rule, SecretRule::secret_program);
  desktop.showing = {::getppid()};
  EXPECT_EQ(guard.judge().rule, SecretRule::none);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The program with the keyboard is gone and what it was cannot be told.
  desktop.focus = child;
  EXPECT_EQ(guard.judge().rule, SecretRule::unreadable_terminal);
  // No window has the keyboard: nothing to hide from.
  desktop.focus.reset();
  EXPECT_EQ(guard.judge().rule, SecretRule::none);
}

}  // namespace
}  // namespace glowdeck::platform
