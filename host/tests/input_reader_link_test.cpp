// The program's side of the input reader, its pure pieces: what the records
// leave for the probes, the Linux key codes as virtual keys, how an end is
// said, what the reader is told of the screen's lock, what starts it.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <sys/wait.h>

#include <csignal>
#include <vector>

#include "input_reader/reader_exit.h"
#include "platform/linux/reader/lock_commands.h"
#include "platform/linux/reader/reader_end.h"
#include "platform/linux/reader/reader_feed.h"
#include "platform/linux/reader/reader_link.h"
#include "platform/linux/xkb/default_keymap_keys.h"

namespace glowdeck::platform {
namespace {

InputRecord key(std::uint16_t code, bool pressed) {
  return {0, code, InputKind::key, pressed ? InputState::pressed : InputState::released};
}

InputRecord button(std::uint16_t code, bool pressed) {
  return {0, code, InputKind::button, pressed ? InputState::pressed : InputState::released};
}

struct Keys {
  std::vector<std::uint16_t> pressed;
  std::vector<std::uint16_t> held;
};

Keys take(ReaderFeed& feed) {
  Keys keys;
  feed.take_keys(keys.pressed, keys.held);
  return keys;
}

using Codes = std::vector<std::uint16_t>;

TEST(ReaderFeed, EachPressOnceInOrderAndTheHeldKeysUntilReleased) {
  ReaderFeed feed;
  const std::vector<InputRecord> records{key(KEY_LEFTCTRL, true), key(KEY_C, true),
                                         key(KEY_C, false), key(KEY_C, true)};
  feed.add(records);
  Keys keys = take(feed);
  EXPECT_EQ(keys.pressed, (Codes{KEY_LEFTCTRL, KEY_C, KEY_C}));
  EXPECT_EQ(keys.held, (Codes{KEY_LEFTCTRL, KEY_C}));
  keys = take(feed);
  EXPECT_EQ(keys.pressed, Codes{}) << "taken once";
  EXPECT_EQ(keys.held, (Codes{KEY_LEFTCTRL, KEY_C}));
  // A second press without a release (never sent by the reader) is no new key.
  const std::vector<InputRecord> again{key(KEY_LEFTCTRL, true), key(KEY_LEFTCTRL, false)};
  feed.add(again);
  keys = take(feed);
  EXPECT_EQ(keys.pressed, Codes{});
  EXPECT_EQ(keys.held, (Codes{KEY_C}));
}

TEST(ReaderFeed, AClickBetweenTwoReadingsCountsAndSideButtonsMakeNone) {
  ReaderFeed feed;
  const std::vector<InputRecord> click{button(BTN_LEFT, true), button(BTN_LEFT, false),
                                       button(BTN_SIDE, true), button(BTN_RIGHT, true)};
  feed.add(click);
  EXPECT_EQ(feed.take_buttons(), (ReaderButtons{true, true, false}));
  EXPECT_EQ(feed.take_buttons(), (ReaderButtons{false, true, false})) << "right still held";
  const std::vector<InputRecord> release{button(BTN_RIGHT, false), button(BTN_MIDDLE, true)};
  feed.add(release);
  EXPECT_EQ(feed.take_buttons(), (ReaderButtons{false, false, true}));
  const std::vector<InputRecord> up{button(BTN_MIDDLE, false)};
  feed.add(up);
  EXPECT_EQ(feed.take_buttons(), ReaderButtons{});
}

TEST(ReaderFeed, WhileLockedNothingCountsAndWhatWasPendingIsForgotten) {
  ReaderFeed feed;
  const std::vector<InputRecord> before{key(KEY_A, true), button(BTN_LEFT, true)};
  feed.add(before);
  feed.set_locked(true);
  const std::vector<InputRecord> at_lock_screen{key(KEY_P, true), key(KEY_P, false),
                                                button(BTN_RIGHT, true)};
  feed.add(at_lock_screen);
  Keys keys = take(feed);
  EXPECT_EQ(keys.pressed, Codes{});
  EXPECT_EQ(keys.held, Codes{});
  EXPECT_EQ(feed.take_buttons(), ReaderButtons{});
  feed.set_locked(false);
  const std::vector<InputRecord> after{key(KEY_B, true)};
  feed.add(after);
  keys = take(feed);
  EXPECT_EQ(keys.pressed, Codes{KEY_B});
}

TEST(ReaderFeed, EndedItTakesNothingMore) {
  ReaderFeed feed;
  const std::vector<InputRecord> records{key(KEY_A, true)};
  feed.add(records);
  EXPECT_FALSE(feed.ended());
  feed.end();
  EXPECT_TRUE(feed.ended());
  feed.add(records);
  EXPECT_EQ(take(feed).pressed, Codes{});
}

TEST(ReaderFeed, PressesNobodyTakesAreBounded) {
  ReaderFeed feed;
  std::vector<InputRecord> records;
  for (int i = 0; i < 2000; ++i) {
    records.push_back(key(KEY_A, true));
    records.push_back(key(KEY_A, false));
  }
  feed.add(records);
  const Keys keys = take(feed);
  EXPECT_GT(keys.pressed.size(), 0u);
  EXPECT_LE(keys.pressed.size(), 256u);
}

TEST(LinuxKeys, TheKernelsCodesAreTheKeymapsPositions) {
  const auto table = default_keymap_virtual_keys();
  ASSERT_TRUE(table) << table.error();
  const struct {
    std::uint16_t code;
    int vk;  // 0: none
  } cases[] = {
      {KEY_A, 0x41},          {KEY_Z, 0x5A},        {KEY_1, 0x31},         {KEY_0, 0x30},
      {KEY_KP7, 0x67},        {KEY_F1, 0x70},       {KEY_F12, 0x7B},       {KEY_LEFTSHIFT, 0xA0},
      {KEY_RIGHTSHIFT, 0xA1}, {KEY_LEFTCTRL, 0xA2}, {KEY_RIGHTALT, 0xA5},  {KEY_LEFTMETA, 0x5B},
      {KEY_ENTER, 0x0D},      {KEY_ESC, 0x1B},      {KEY_SPACE, 0x20},     {KEY_BACKSPACE, 0x08},
      {KEY_UP, 0x26},         {KEY_GRAVE, 0xC0},    {KEY_SEMICOLON, 0xBA}, {KEY_RESERVED, 0},
      {BTN_LEFT, 0},          {KEY_MAX, 0},         {0xFFFF, 0},
  };
  for (const auto& c : cases) {
    const auto vk = virtual_key_of_linux_key(c.code, table.value());
    EXPECT_EQ(vk.value_or(0), c.vk) << "code " << c.code;
  }
}

int exited(int code) { return W_EXITCODE(code, 0); }

TEST(ReaderEnd, EachEndIsSaidInWords) {
  const struct {
    int wait_status;
    const char* cause;
    bool ours;
  } cases[] = {
      {exited(127),
       "exit status 127: refused by pkexec: not authorized, or no polkit agent runs in this "
       "session to ask for the password",
       false},
      {exited(126),
       "exit status 126: refused: the administrator's password was not given (dialog dismissed)",
       false},
      {exited(0),
       "exit status 0: it stopped (its pipe or standard input closed, or it was signalled)", true},
      {exited(1), "exit status 1: it failed at run time (udev, libinput, logind, poll or the pipe)",
       false},
      {exited(3), "exit status 3: it did not run as root", false},
      {exited(6), "exit status 6: the program did not read its records in time", false},
      {exited(42), "exit status 42: unknown to this program", false},
      {W_EXITCODE(0, SIGKILL), "ended by signal 9 (SIGKILL)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reader_end_cause(c.wait_status), c.cause);
    EXPECT_EQ(reader_end_is_ours(c.wait_status), c.ours) << c.cause;
  }
  // Every exit code of the reader has words of its own.
  for (int code = 0; code <= exit_status(ReaderExit::not_read); ++code) {
    EXPECT_EQ(reader_end_cause(exited(code)).find("unknown"), std::string::npos) << code;
  }
}

TEST(LockCommands, PauseOnLockResumeOnUnlockEachOnce) {
  LockCommands lock;
  const struct {
    bool locked;
    std::optional<char> sent;
  } steps[] = {
      {false, std::nullopt},  // the reader starts unpaused
      {true, 'p'},           {true, std::nullopt}, {false, 'r'}, {false, std::nullopt}, {true, 'p'},
  };
  for (const auto& step : steps) EXPECT_EQ(lock.on_locked_hint(step.locked), step.sent);
}

TEST(ReaderCommand, PkexecAndTheInstalledPathUnlessATestNamesAStandIn) {
  EXPECT_EQ(
      input_reader_argv("/usr/bin/pkexec", "/usr/libexec/vexa-glowdeck/input-reader", nullptr),
      (std::vector<std::string>{"/usr/bin/pkexec", "/usr/libexec/vexa-glowdeck/input-reader"}));
  EXPECT_EQ(input_reader_argv("/usr/bin/pkexec", "/x", ""),
            (std::vector<std::string>{"/usr/bin/pkexec", "/x"}));
  EXPECT_EQ(input_reader_argv("/usr/bin/pkexec", "/x", "/tests/stand-in"),
            (std::vector<std::string>{"/tests/stand-in"}));
}

}  // namespace
}  // namespace glowdeck::platform
