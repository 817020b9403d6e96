#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/linux/xdg/autostart.h"
#include "temp_dir.h"

namespace glowdeck::platform {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The value of `key` in the text, as a desktop-entry reader unescapes it.
std::string string_value(const std::string& contents, const std::string& key) {
  const auto start = contents.find("\n" + key + "=");
  if (start == std::string::npos) return "<missing>";
  const auto begin = start + key.size() + 2;
  const std::string raw = contents.substr(begin, contents.find('\n', begin) - begin);
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    const char c = raw[++i];
    out.push_back(c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
  }
  return out;
}

// The arguments of an Exec value: %% is a literal %, and inside double quotes
// a backslash escapes ", `, $ and itself.
std::vector<std::string> exec_arguments(const std::string& exec) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  bool in_arg = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '%') {
      EXPECT_TRUE(i + 1 < exec.size() && exec[i + 1] == '%') << "field code in " << exec;
      current.push_back('%');
      ++i;
      in_arg = true;
    } else if (quoted && c == '\\') {
      current.push_back(exec[++i]);
    } else if (c == '"') {
      quoted = !quoted;
      in_arg = true;
    } else if (!quoted && c == ' ') {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else {
      current.push_back(c);
      in_arg = true;
    }
  }
  EXPECT_FALSE(quoted) << exec;
  if (in_arg) args.push_back(current);
  return args;
}

const AutostartEntry kEntry{"VEXA Glowdeck", "/usr/bin/vexa-glowdeck"};

class AutostartTest : public ::testing::Test {
 protected:
  fs::path home() const { return temp_.path() / "config"; }
  fs::path entry_path() const { return home() / "autostart" / "vexa-glowdeck.desktop"; }
  bool enabled(const AutostartEntry& entry = kEntry) {
    const auto r = xdg_autostart_is_enabled(home(), entry);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() && r.value();
  }
  testing::TempDir temp_;
};

TEST(XdgConfigHomeTest, OnlyAnAbsoluteValueReplacesTheDefault) {
  const fs::path home = "/home/ana";
  const std::pair<const char*, fs::path> cases[] = {
      {"/srv/cfg", "/srv/cfg"},         {nullptr, "/home/ana/.config"},
      {"", "/home/ana/.config"},        {"relative/cfg", "/home/ana/.config"},
      {".config", "/home/ana/.config"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(xdg_config_home(value, home), expected) << (value ? value : "(unset)");
  }
}

TEST_F(AutostartTest, EnableWritesTheEntryAndCreatesTheFolder) {
  EXPECT_FALSE(enabled());
  ASSERT_TRUE(xdg_autostart_enable(home(), kEntry));
  EXPECT_TRUE(enabled());
  EXPECT_EQ(read_all(entry_path()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=VEXA Glowdeck\n"
            "Exec=\"/usr/bin/vexa-glowdeck\"\n"
            "X-GNOME-Autostart-enabled=true\n"
            "Terminal=false\n"
            "NoDisplay=false\n");
  struct stat info {};
  ASSERT_EQ(::stat(entry_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // Nothing but the entry is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home() / "autostart"), {}), 1);
}

TEST_F(AutostartTest, EnablingAgainRewritesTheSameEntry) {
  ASSERT_TRUE(xdg_autostart_enable(home(), kEntry));
  const std::string first = read_all(entry_path());
  ASSERT_TRUE(xdg_autostart_enable(home(), kEntry));
  EXPECT_EQ(read_all(entry_path()), first);
  EXPECT_TRUE(enabled());
}

TEST_F(AutostartTest, ASwitchedOffEntryIsDisabledAndEnablingSwitchesItOn) {
  const struct {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nHidden = true\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=0\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\n# Hidden=true\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action off]\nHidden=true\n", true},
      {"", true},
  };
  for (const auto& c : cases) {
    fs::create_directories(home() / "autostart");
    write_all(entry_path(), c.text);
    EXPECT_EQ(enabled(), c.enabled) << c.text;
    ASSERT_TRUE(xdg_autostart_enable(home(), kEntry));
    EXPECT_TRUE(enabled()) << c.text;
  }
}

TEST_F(AutostartTest, DisableRemovesTheEntryAndFailsWhenThereIsNone) {
  const Status none = xdg_autostart_disable(home(), kEntry);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no start-at-login entry to remove");

  ASSERT_TRUE(xdg_autostart_enable(home(), kEntry));
  ASSERT_TRUE(xdg_autostart_disable(home(), kEntry));
  EXPECT_FALSE(fs::exists(entry_path()));
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(xdg_autostart_disable(home(), kEntry));
}

TEST_F(AutostartTest, FolderThatCannotBeCreatedGivesTheSystemText) {
  write_all(temp_.path() / "file", "x");
  const fs::path blocked = temp_.path() / "file";
  const Status status = xdg_autostart_enable(blocked, kEntry);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "create autostart folder: Not a directory");
  const auto state = xdg_autostart_is_enabled(blocked, kEntry);
  ASSERT_TRUE(state.ok());
  EXPECT_FALSE(state.value());
  EXPECT_EQ(xdg_autostart_disable(blocked, kEntry).error(), "no start-at-login entry to remove");
}

TEST_F(AutostartTest, WhatIsNoRegularFileOfSaneSizeIsNotEnabledAndIsReplacedByEnabling) {
  // Each would hang, exhaust or freeze a reader that takes the whole file.
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"sparse gigabyte",
       [](const fs::path& p) {
         write_all(p, "[Desktop Entry]\n");
         fs::resize_file(p, std::uintmax_t{1} << 30);
       }},
      {"directory", [](const fs::path& p) { fs::create_directories(p); }},
  };
  for (const auto& [what, make] : cases) {
    fs::remove_all(home());
    fs::create_directories(home() / "autostart");
    make(entry_path());
    EXPECT_FALSE(enabled()) << what;
    if (fs::is_directory(entry_path())) {
      // A folder cannot be replaced by a file: the error says so.
      const Status enable = xdg_autostart_enable(home(), kEntry);
      ASSERT_FALSE(enable) << what;
      EXPECT_EQ(enable.error(), "write start-at-login entry: Is a directory");
      continue;
    }
    ASSERT_TRUE(xdg_autostart_enable(home(), kEntry)) << what;
    EXPECT_TRUE(enabled()) << what;
    EXPECT_EQ(std::distance(fs::directory_iterator(home() / "autostart"), {}), 1) << what;
  }
}

TEST_F(AutostartTest, ProgramPathsSurviveTheExecQuotingUnchanged) {
  const char* paths[] = {
      "/opt/VEXA Glowdeck/bin/vexa-glowdeck",
      "/home/u/my \"quoted\" dir/app",
      "/home/u/100% sure/app",
      "/home/u/$HOME and `cmd`/app",
      "/home/u/back\\slash/app",
      "/home/u/it's here/app",
      "/home/u/line\nbreak/app",
      "/home/u/tab\there/app",
      "/home/u/%f %u/app",
      "/home/u/ünïcödé/app",
  };
  for (const char* path : paths) {
    const AutostartEntry entry{"VEXA Glowdeck", path};
    ASSERT_TRUE(xdg_autostart_enable(home(), entry)) << path;
    const std::string contents = read_all(entry_path());
    // Every line is a line of the entry: nothing in the path breaks one.
    EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'), 7) << path;
    auto args = exec_arguments(string_value(contents, "Exec"));
    // A path with "%" is started through env (GLib's reader needs that).
    if (std::string_view(path).find('%') != std::string_view::npos) {
      ASSERT_FALSE(args.empty());
      EXPECT_EQ(args[0], "/usr/bin/env");
      args.erase(args.begin());
    }
    ASSERT_EQ(args.size(), 1u) << contents;
    EXPECT_EQ(args[0], path);
    EXPECT_TRUE(enabled(entry));
  }
}

TEST_F(AutostartTest, PathsThatCannotBeWrittenAreRefusedWithoutTouchingTheEntry) {
  ASSERT_TRUE(xdg_autostart_enable(home(), kEntry));
  const std::string before = read_all(entry_path());
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"relative/app", "the program's own path is unknown"},
      {"", "the program's own path is unknown"},
      {"/bad/\xff\xfe/app",
       "the program path cannot be written in a desktop entry: it is not UTF-8"},
      {"/bad/\x01/app",
       "the program path cannot be written in a desktop entry: it holds a control character"},
  };
  for (const auto& c : cases) {
    const Status status = xdg_autostart_enable(home(), AutostartEntry{"VEXA Glowdeck", c.path});
    ASSERT_FALSE(status) << c.path;
    EXPECT_EQ(status.error(), c.error);
  }
  EXPECT_EQ(read_all(entry_path()), before);
}

TEST(AutostartNameTest, FileNameComesFromTheDisplayName) {
  EXPECT_EQ(xdg_autostart_file_name("VEXA Glowdeck"), "vexa-glowdeck.desktop");
  EXPECT_EQ(xdg_autostart_file_name("  A..b 2 "), "a-b-2.desktop");
  EXPECT_EQ(xdg_autostart_file_name("../../etc"), "etc.desktop");
  EXPECT_EQ(xdg_autostart_file_name(""), "autostart.desktop");
}

}  // namespace
}  // namespace glowdeck::platform
