#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

#include "platform/linux/desktop/keyboard_holder.h"
#include "platform/linux/desktop/session.h"
#include "platform/linux/desktop_choice.h"
#include "platform/linux/gnome/gnome_extension_state.h"
#include "platform/linux/kde/kglobalaccel_hotkeys.h"
#include "platform/linux/kde/kwin_pointer.h"
#include "platform/linux/sway/sway_hotkeys.h"
#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/wayland/overlay_output.h"

namespace glowdeck::platform {
namespace {

TEST(SessionTest, KindFollowsTheEnvironmentAndTheCompositor) {
  const struct {
    SessionFacts facts;
    SessionKind kind;
  } cases[] = {
      {{nullptr, nullptr, nullptr, false}, SessionKind::X11},
      {{"x11", "", "KDE", false}, SessionKind::X11},
      {{"wayland", nullptr, "sway", true}, SessionKind::WaylandLayerShell},
      {{nullptr, "wayland-1", "KDE", true}, SessionKind::WaylandLayerShell},
      {{"wayland", "wayland-0", "ubuntu:GNOME", false}, SessionKind::WaylandGnome},
      {{"Wayland", "wayland-0", "gnome", false}, SessionKind::WaylandGnome},
      {{"wayland", "wayland-0", "GNOME-Classic:GNOMEX", false}, SessionKind::WaylandOther},
      {{"wayland", "wayland-0", nullptr, false}, SessionKind::WaylandOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session_kind(c.facts), c.kind)
        << (c.facts.session_type ? c.facts.session_type : "-") << " "
        << (c.facts.current_desktop ? c.facts.current_desktop : "-");
  }
}

// Windows go native only where the keys have a route of the program's own.
TEST(SessionTest, EachSessionIsServedByOneDesktop) {
  const struct {
    SessionKind kind;
    bool sway, kde;
    std::string_view desktop;
  } cases[] = {
      {SessionKind::WaylandLayerShell, true, false, "sway"},
      {SessionKind::WaylandLayerShell, true, true, "sway"},  // sway started from Plasma
      {SessionKind::WaylandLayerShell, false, true, "Plasma"},
      {SessionKind::WaylandLayerShell, false, false, "other Wayland"},  // e.g. labwc
      {SessionKind::X11, false, true, "X11"},                           // Plasma on X11
      {SessionKind::X11, true, false, "X11"},
      {SessionKind::WaylandGnome, false, false, "GNOME"},
      {SessionKind::WaylandOther, false, true, "other Wayland"},
  };
  for (const auto& c : cases) {
    Session session;
    session.kind = c.kind;
    session.sway = c.sway;
    session.kde = c.kde;
    EXPECT_EQ(desktop_name_for(session), c.desktop)
        << session_kind_name(c.kind) << " sway " << c.sway << " kde " << c.kde;
  }
}

class XServerHolder final : public KeyboardHolder {
 public:
  std::optional<pid_t> focus;
  std::vector<pid_t> showing;
  int news = 0;
  std::optional<pid_t> focus_process() override { return focus; }
  const std::vector<pid_t>& processes_showing_windows() override { return showing; }
  void take_news() override { ++news; }
};

// Under a Wayland compositor the X focus is only Xwayland's: what the desktop
// tells wins, even "no window"; only where it cannot tell does the X server.
TEST(KeyboardHolderTest, TheDesktopsAnswerWinsAndTheXServerFillsIn) {
  const struct {
    const char* name;
    bool teller, told, x_server;
    std::optional<pid_t> desktop_focus;
    std::optional<pid_t> expected;
  } cases[] = {
      {"X11: the X server alone", false, false, true, std::nullopt, 41},
      {"desktop names a process", true, true, true, 7, 7},
      {"desktop says no window has it", true, true, true, std::nullopt, std::nullopt},
      {"desktop cannot tell (GNOME without its extension)", true, false, true, 7, 41},
      {"no X server, desktop tells", true, true, false, 7, 7},
      {"neither can tell", true, false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::unique_ptr<KeyboardHolder> x_server;
    XServerHolder* x = nullptr;
    if (c.x_server) {
      auto made = std::make_unique<XServerHolder>();
      made->focus = 41;
      made->showing = {41, 42};
      x = made.get();
      x_server = std::move(made);
    }
    FocusTeller teller;
    if (c.teller) teller = [&c] { return FocusAnswer{c.told, c.desktop_focus}; };
    auto holder = keyboard_holder_told_by(teller, std::move(x_server));
    EXPECT_EQ(holder->focus_process(), c.expected) << c.name;
    holder->take_news();
    if (x) {
      EXPECT_EQ(holder->processes_showing_windows(), (std::vector<pid_t>{41, 42})) << c.name;
      EXPECT_EQ(x->news, 1) << c.name;
    } else {
      EXPECT_TRUE(holder->processes_showing_windows().empty()) << c.name;
    }
  }
}

TEST(KGlobalAccelTest, TheAnswerTellsOursFromReboundAndTaken) {
  const std::int32_t f2 = qt_key_of(HotkeyCode::F2);
  EXPECT_EQ(f2, 0x01000031);
  EXPECT_EQ(qt_key_of(HotkeyCode::Other), 0);
  const std::pair<std::vector<std::int32_t>, ShortcutOutcome> cases[] = {
      {{f2}, ShortcutOutcome::Ours},
      {{0x01000038, f2}, ShortcutOutcome::Ours},
      {{0x01000038}, ShortcutOutcome::Rebound},  // the user chose F9
      {{}, ShortcutOutcome::Taken},
      {{0}, ShortcutOutcome::Taken},
  };
  for (const auto& [keys, outcome] : cases) {
    EXPECT_EQ(judge_shortcut_answer(HotkeyCode::F2, keys), outcome) << keys.size();
  }
  const auto id = kglobalaccel_action_id(HotkeyCode::F6);
  ASSERT_EQ(id.size(), 4u);
  EXPECT_EQ(id[0], "vexa-glowdeck");
  EXPECT_TRUE(kglobalaccel_action_id(HotkeyCode::Other).empty());
}

TEST(KwinPointerTest, TheScriptCallsBackTheProgramAtEveryMove) {
  const std::string script = kwin_pointer_script(":1.42", "0123456789abcdef");
  EXPECT_NE(script.find("workspace.cursorPosChanged.connect(send)"), std::string::npos);
  EXPECT_NE(script.find("callDBus(\":1.42\", \"/com/vexa/Glowdeck/Pointer\""), std::string::npos)
      << script;
}

TEST(KwinPointerTest, ButtonsComeFromTheOverlayAndAreLetGo) {
  KwinPointer pointer;
  EXPECT_FALSE(pointer.read().position_ok);  // nothing reported yet
  pointer.set_button(1, true);
  pointer.set_button(3, true);
  pointer.set_button(3, false);
  pointer.set_button(9, true);  // no such button in a reading
  PointerReading reading = pointer.read();
  EXPECT_TRUE(reading.left);
  EXPECT_FALSE(reading.right || reading.middle);
  pointer.release_buttons();
  EXPECT_FALSE(pointer.read().left);
}

// At exit only the file the run wrote goes: what someone put in its place stays.
TEST(KwinPointerTest, OnlyTheFileThisRunWroteIsRemoved) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    void (*replace)(const fs::path&);  // what happens to the written file meanwhile
    bool removed;
  } cases[] = {
      {"left as written", [](const fs::path&) {}, true},
      {"a folder in its place",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       false},
      {"another file in its place",
       [](const fs::path& p) {
         fs::remove(p);
         std::ofstream(p) << "someone else's";
       },
       false},
      // As when the inode of the run's file, deleted, went to a newer run's.
      {"a newer run's script in the same inode",
       [](const fs::path& p) { std::ofstream(p) << kwin_pointer_script(":1.2", "fedcba9876543210"); },
       false},
      {"a link in its place",
       [](const fs::path& p) {
         const fs::path target = p.string() + ".target";
         fs::rename(p, target);
         fs::create_symlink(target, p);
       },
       false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path path = dir.path() / "kwin-pointer.js";
    std::ofstream(path) << kwin_pointer_script(":1.1", "0123456789abcdef");
    struct stat written {};
    ASSERT_EQ(::lstat(path.c_str(), &written), 0);
    c.replace(path);
    EXPECT_EQ(remove_file_written(path.string(), written.st_dev, written.st_ino, "0123456789abcdef"),
              c.removed)
        << c.what;
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !c.removed) << c.what;
  }
}

TEST(OverlayOutputTest, ThePrimaryIsTheFirstOutputTheOrderNames) {
  const std::vector<OutputPlace> outputs{{"DP-1", 0, 0}, {"HDMI-A-1", 1920, 0}, {"eDP-1", 0, 1080}};
  const std::pair<std::vector<std::string>, std::size_t> cases[] = {
      {{"HDMI-A-1", "DP-1"}, 1},
      {{"eDP-1"}, 2},
      {{"DP-2", "eDP-1"}, 2},  // an output that has gone is skipped
      {{"DP-2"}, 0},           // none of them: the first
      {{}, 0},
      {{""}, 0},
  };
  for (const auto& [order, index] : cases) {
    EXPECT_EQ(first_in_order(order, outputs), index) << (order.empty() ? "-" : order.front());
  }
  EXPECT_EQ(first_in_order({"DP-1"}, {}), 0u);
}

std::string all_lines() {
  std::string config;
  for (auto code : {HotkeyCode::F1, HotkeyCode::F2, HotkeyCode::F3, HotkeyCode::F4, HotkeyCode::F5,
                    HotkeyCode::F6}) {
    for (const auto& line : sway_binding_lines(code)) config += line + "\n";
  }
  return config;
}

TEST(SwayHotkeysTest, TheConfigNeedsAPressAndAReleaseLineForEachKey) {
  EXPECT_EQ(sway_binding_lines(HotkeyCode::F2),
            (std::vector<std::string>{"bindsym F2 nop vexa-glowdeck F2 press",
                                      "bindsym --release F2 nop vexa-glowdeck F2 release"}));
  EXPECT_TRUE(missing_sway_binding_lines(all_lines()).empty());
  // Blanks and indentation do not matter; a commented line does not count.
  std::string config = all_lines();
  config.replace(config.find("bindsym F3 nop"), 14, "  bindsym   F3\tnop");
  config.replace(config.find("bindsym F5"), 7, "#bindsym");
  EXPECT_EQ(missing_sway_binding_lines(config),
            (std::vector<std::string>{"bindsym F5 nop vexa-glowdeck F5 press"}));
  EXPECT_EQ(missing_sway_binding_lines("").size(), 12u);
}

TEST(SwayHotkeysTest, AKeyBoundToAnotherCommandIsTaken) {
  const std::pair<const char*, bool> cases[] = {
      {"bindsym F2 exec firefox\n", true},      {"bindsym --release F2 exec x\n", true},
      {"  bindsym --locked F2 exec x\n", true}, {"bindsym $mod+F2 exec x\n", false},
      {"bindsym F20 exec x\n", false},          {"bindsym F2 nop vexa-glowdeck F2 press\n", false},
      {"# bindsym F2 exec x\n", false},
  };
  for (const auto& [config, taken] : cases) {
    EXPECT_EQ(sway_key_bound_elsewhere(config, HotkeyCode::F2), taken) << config;
  }
}

TEST(SwayHotkeysTest, OnlyOurCommandsAreHotkeys) {
  using Hit = std::optional<std::pair<HotkeyCode, HotkeyState>>;
  const std::pair<const char*, Hit> cases[] = {
      {"nop vexa-glowdeck F1 press", Hit{{HotkeyCode::F1, HotkeyState::Pressed}}},
      {"nop  vexa-glowdeck F6 release", Hit{{HotkeyCode::F6, HotkeyState::Released}}},
      {"nop vexa-glowdeck F7 press", std::nullopt},
      {"nop vexa-glowdeck F2", std::nullopt},
      {"nop other F2 press", std::nullopt},
      {"exec vexa-glowdeck F2 press", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [command, hit] : cases)
    EXPECT_EQ(sway_hotkey_of_command(command), hit) << command;
}

TEST(SwayHotkeysTest, AMessageIsMagicLengthTypeAndPayload) {
  const std::string message = sway_ipc_message(2, R"(["binding"])");
  ASSERT_EQ(message.size(), 14u + 11u);
  EXPECT_EQ(message.substr(0, 6), "i3-ipc");
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  std::memcpy(&length, message.data() + 6, 4);
  std::memcpy(&type, message.data() + 10, 4);
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(message.substr(14), R"(["binding"])");
}

// A listening socket at <dir>/sway.sock named by SWAYSOCK, as long as it lives.
class FakeSwaySocket {
 public:
  explicit FakeSwaySocket(int backlog) {
    path_ = (dir_.path() / "sway.sock").string();
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, backlog), 0);
    g_setenv("SWAYSOCK", path_.c_str(), TRUE);
  }
  ~FakeSwaySocket() {
    g_unsetenv("SWAYSOCK");
    for (int fd : clients_) ::close(fd);
    ::close(fd_);
  }
  int fd() const { return fd_; }
  // Connects until the backlog turns a connection away: a listener that
  // never accepts.
  void fill_backlog() {
    for (int i = 0; i < 64; ++i) {
      auto fd = sway_ipc_connect(std::chrono::milliseconds(0));
      if (!fd) return;
      clients_.push_back(fd.value());
    }
    ADD_FAILURE() << "the backlog never filled";
  }

 private:
  testing::TempDir dir_;
  std::string path_;
  int fd_ = -1;
  std::vector<int> clients_;
};

template <typename F>
std::chrono::milliseconds time_of(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

TEST(SwayIpcTest, ASocketThatNeverAcceptsFailsWithinTheDeadline) {
  FakeSwaySocket sway(0);
  sway.fill_backlog();
  Result<int> fd = Result<int>::failure("not tried");
  const auto took = time_of([&] { fd = sway_ipc_connect(std::chrono::milliseconds(300)); });
  ASSERT_FALSE(fd);
  EXPECT_NE(fd.error().find("no answer within 0.3 s"), std::string::npos) << fd.error();
  EXPECT_LT(took.count(), 1500);
}

// One deadline for the whole request: a server that sends a byte now and then
// never resets it, and one that reads nothing stops the request as well.
TEST(SwayIpcTest, ASlowOrSilentAnswerFailsWithinTheDeadline) {
  for (const bool trickle : {true, false}) {
    FakeSwaySocket sway(4);
    auto fd = sway_ipc_connect(std::chrono::milliseconds(300));
    ASSERT_TRUE(fd) << fd.error();
    std::atomic<bool> done{false};
    std::thread server([&] {
      const int peer = ::accept(sway.fd(), nullptr, nullptr);
      const std::string answer = sway_ipc_message(1, "{}");
      for (std::size_t i = 0; trickle && i < answer.size() && !done; ++i) {
        (void)::send(peer, answer.data() + i, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      }
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::close(peer);
    });
    Result<std::string> reply = Result<std::string>::failure("not asked");
    const auto took =
        time_of([&] { reply = sway_ipc_ask(fd.value(), 1, "", std::chrono::milliseconds(500)); });
    done = true;
    server.join();
    ::close(fd.value());
    ASSERT_FALSE(reply) << "trickle " << trickle;
    EXPECT_NE(reply.error().find("did not answer within 0.5 s"), std::string::npos)
        << reply.error();
    EXPECT_LT(took.count(), 1500) << "trickle " << trickle;
  }
}

TEST(GnomeExtensionStateTest, TheShellsNumberAndTheDiskGiveTheState) {
  using S = DesktopExtensionState;
  const struct {
    std::optional<double> shell_state;
    bool on_disk;
    S state;
  } cases[] = {
      {1.0, true, S::Running},
      {2.0, true, S::Off},
      {6.0, true, S::Off},
      {8.0, true, S::Running},  // being turned on (GNOME 45+)
      {7.0, true, S::Off},      // being turned off
      {3.0, true, S::Failed},
      {4.0, true, S::Failed},
      {99.0, true, S::Failed},
      {std::nullopt, true, S::NeedsLogin},
      {std::nullopt, false, S::NotInstalled},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gnome_extension_state_from(c.shell_state, c.on_disk), c.state)
        << c.shell_state.value_or(-1) << " " << c.on_disk;
  }
}

TEST(GnomeExtensionStateTest, ShellsBefore44Point2LoseTheOverlaysInputShape) {
  const std::pair<const char*, bool> cases[] = {
      {"43.9", true},  {"44.1", true},  {"44.alpha", true}, {"44.2", false},
      {"45.0", false}, {"50.1", false}, {"", true},         {"unknown", true},
  };
  for (const auto& [version, loses] : cases) {
    EXPECT_EQ(shell_version_loses_input_shapes(version), loses) << version;
  }
}

TEST(GnomeExtensionStateTest, FoldersAreTheDataHomeThenTheDataDirsAbsoluteOnly) {
  const char* saved_home = std::getenv("XDG_DATA_HOME");
  const char* saved_dirs = std::getenv("XDG_DATA_DIRS");
  const std::string keep_home = saved_home ? saved_home : "";
  const std::string keep_dirs = saved_dirs ? saved_dirs : "";
  setenv("XDG_DATA_HOME", "/h/data", 1);
  setenv("XDG_DATA_DIRS", "/a:relative::/b/", 1);
  const std::vector<std::filesystem::path> want = {
      "/h/data/gnome-shell/extensions", "/a/gnome-shell/extensions", "/b/gnome-shell/extensions"};
  EXPECT_EQ(gnome_extension_folders(), want);
  unsetenv("XDG_DATA_DIRS");
  EXPECT_EQ(gnome_extension_folders().back(), "/usr/share/gnome-shell/extensions");
  saved_home ? setenv("XDG_DATA_HOME", keep_home.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  saved_dirs ? setenv("XDG_DATA_DIRS", keep_dirs.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace glowdeck::platform
