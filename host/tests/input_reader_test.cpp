#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input_reader/input_record.h"
#include "input_reader/reader_log.h"
#include "input_reader/record_output.h"
#include "input_reader/seat_choice.h"
#include "input_reader/start_checks.h"

namespace glowdeck {
namespace {

StartFacts good_start() {
  StartFacts facts;
  facts.root = true;
  facts.stdout_is_pipe = true;
  facts.stdin_open = true;
  facts.pkexec_uid = "1000";
  return facts;
}

TEST(InputReaderStartTest, StartsOnlyAsRootOnAPipeForTheUserPkexecNames) {
  const auto started = decide_start(good_start());
  ASSERT_TRUE(std::holds_alternative<uid_t>(started));
  EXPECT_EQ(std::get<uid_t>(started), 1000u);

  const struct {
    const char* what;
    void (*spoil)(StartFacts&);
    ReaderExit exit;
  } cases[] = {
      {"an argument", [](StartFacts& f) { f.arguments = 1; }, ReaderExit::usage},
      {"not root", [](StartFacts& f) { f.root = false; }, ReaderExit::not_root},
      // Not root wins over every later fault: the refusal a user sees first.
      {"not root, no pipe", [](StartFacts& f) { f.root = false, f.stdout_is_pipe = false; },
       ReaderExit::not_root},
      {"stdout not a pipe", [](StartFacts& f) { f.stdout_is_pipe = false; },
       ReaderExit::not_a_pipe},
      {"stdin closed", [](StartFacts& f) { f.stdin_open = false; }, ReaderExit::not_a_pipe},
      {"no PKEXEC_UID", [](StartFacts& f) { f.pkexec_uid.reset(); }, ReaderExit::no_user},
      {"empty PKEXEC_UID", [](StartFacts& f) { f.pkexec_uid = ""; }, ReaderExit::no_user},
      {"PKEXEC_UID with a tail", [](StartFacts& f) { f.pkexec_uid = "1000 "; },
       ReaderExit::no_user},
      {"negative PKEXEC_UID", [](StartFacts& f) { f.pkexec_uid = "-1"; }, ReaderExit::no_user},
      {"PKEXEC_UID of no user", [](StartFacts& f) { f.pkexec_uid = "4294967295"; },
       ReaderExit::no_user},
      {"PKEXEC_UID beyond 32 bits", [](StartFacts& f) { f.pkexec_uid = "4294968296"; },
       ReaderExit::no_user},
  };
  for (const auto& c : cases) {
    StartFacts facts = good_start();
    c.spoil(facts);
    const auto decided = decide_start(facts);
    ASSERT_TRUE(std::holds_alternative<StartRefusal>(decided)) << c.what;
    EXPECT_EQ(std::get<StartRefusal>(decided).exit, c.exit) << c.what;
    EXPECT_FALSE(std::get<StartRefusal>(decided).message.empty()) << c.what;
  }
}

TEST(InputReaderSeatTest, TheDisplaySessionDecidesThenAnActiveOneThenAnyOnASeat) {
  const SessionFacts ssh{"3", "", true};
  const SessionFacts text_on_seat0{"4", "seat0", true};
  const SessionFacts graphical_on_seat0{"5", "seat0", false};
  const SessionFacts idle_on_seat1{"6", "seat1", false};
  const struct {
    const char* what;
    std::vector<SessionFacts> sessions;
    std::string display;
    SeatState seat;
  } cases[] = {
      {"no session", {}, "", {}},
      {"only a session without a seat", {ssh}, "3", {}},
      // The user switched to a text console: the graphical session is not in front.
      {"the display session, inactive", {text_on_seat0, graphical_on_seat0}, "5", {"seat0", false}},
      {"no display session: an active one", {idle_on_seat1, text_on_seat0}, "", {"seat0", true}},
      {"the display session has no seat", {ssh, idle_on_seat1}, "3", {"seat1", false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_seat(c.sessions, c.display), c.seat) << c.what;
  }
}

TEST(InputReaderLogTest, DeviceNamesCannotBreakALogLine) {
  const struct {
    std::string name;
    std::size_t limit;
    std::string printed;
  } cases[] = {
      {"AT Translated Set 2 keyboard", 100, "AT Translated Set 2 keyboard"},
      {"evil\n[vexa-glowdeck] forged line", 100, "evil?[vexa-glowdeck] forged line"},
      {std::string("a\0b\x1b[2J\x7f", 8), 100, "a?b?[2J?"},
      {"Clavier \xc3\xa9tendu", 9, "Clavier "},  // never half of "é"
      {"Clavier \xc3\xa9tendu", 10, "Clavier \xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.name, c.limit), c.printed) << c.name;
}

TEST(InputReaderLogTest, LibinputMessagesNamingKeysAreWithheld) {
  const std::string withheld = "libinput: (a message about a key or a button, withheld)";
  const struct {
    const char* message;
    std::string logged;
  } cases[] = {
      {"event3 - releasing key KEY_P with count 0\n", withheld},
      {"Key count for KEY_ENTER reached abnormal values\n", withheld},
      {"event7 - mouse: button BTN_LEFT debounce state error\n", withheld},
      {"event7 - kernel bug: unknown code 0x2c3\n", withheld},
      {"event4 - Logitech USB Receiver: client bug: timer overflow\n",
       "libinput: event4 - Logitech USB Receiver: client bug: timer overflow"},
  };
  for (const auto& c : cases) EXPECT_EQ(libinput_log_text(c.message), c.logged) << c.message;
}

class RecordOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::vector<InputRecord> read_all() {
    InputRecordDecoder decoder;
    std::vector<InputRecord> got;
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) {
      DecodedInput decoded = decoder.feed(std::span(buffer, static_cast<std::size_t>(n)));
      EXPECT_TRUE(decoded.status.ok());
      got.insert(got.end(), decoded.records.begin(), decoded.records.end());
    }
    EXPECT_TRUE(decoder.finish().ok());
    return got;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(RecordOutputTest, WhatThePipeCannotTakeWaitsThenGoesInOrder) {
  RecordOutput output(fds_[1], 1 << 20);
  std::vector<InputRecord> sent;
  OutputState state = OutputState::flowing;
  // Far more than a pipe holds (64 KiB, 4096 records).
  for (std::uint64_t i = 0; i < 6000; ++i) {
    sent.push_back({i, static_cast<std::uint16_t>(i % 700), InputKind::key,
                    i % 2 ? InputState::released : InputState::pressed});
    output.add(sent.back());
    state = output.flush();
  }
  EXPECT_EQ(state, OutputState::waiting);
  EXPECT_TRUE(output.pending());

  std::vector<InputRecord> got = read_all();
  EXPECT_EQ(output.flush(), OutputState::flowing);
  EXPECT_FALSE(output.pending());
  const std::vector<InputRecord> rest = read_all();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, sent);
}

TEST_F(RecordOutputTest, AProgramThatStopsReadingOrClosesThePipeIsTold) {
  RecordOutput output(fds_[1], 100 * kInputRecordSize);
  OutputState state = OutputState::flowing;
  for (std::uint64_t i = 0; i < 10000 && state != OutputState::overflowing; ++i) {
    output.add({i, 30, InputKind::key, InputState::pressed});
    state = output.flush();
  }
  EXPECT_EQ(state, OutputState::overflowing);

  // As in the reader, a closed pipe is an error of write(), not a signal.
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  ::close(fds_[0]);
  fds_[0] = -1;
  EXPECT_EQ(output.flush(), OutputState::gone);
  ::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace glowdeck
