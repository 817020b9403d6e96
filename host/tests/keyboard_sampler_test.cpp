#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "input/keyboard_sampler.h"
#include "recording_shell.h"

namespace glowdeck {
namespace {

using testing::has_call;
using testing::keys_down;
using testing::RecordingShell;
using testing::ScriptedProbe;

std::vector<std::string> labels_of(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (const Key k : keys) out.emplace_back(key_label(k));
  return out;
}

using Labels = std::vector<std::string>;

TEST(KeyboardSamplerTest, NewKeysAreThoseNotDownInThePreviousCycle) {
  // Cycles of held virtual keys, and the labels each cycle reports.
  const struct {
    const char* what;
    std::vector<std::vector<int>> cycles;
    std::vector<Labels> reported;
  } cases[] = {
      {"a held key is reported once", {{0x41}, {0x41}, {0x41}}, {{"A"}, {}, {}}},
      {"release, then press again", {{0x41}, {}, {0x41}}, {{"A"}, {}, {"A"}}},
      {"both Shift keys give Shift twice", {{0xA0, 0xA1}}, {{"Shift", "Shift"}}},
      {"side-neutral Shift alone gives nothing", {{0x10}}, {{}}},
      {"Ctrl and C in one cycle, ascending code order", {{0x43, 0xA2}}, {{"C", "Ctrl"}}},
      {"Ctrl, then C in the next cycle", {{0xA2}, {0xA2, 0x43}}, {{"Ctrl"}, {"C"}}},
      {"mouse buttons, Pause, NumLock, PrintScreen, Apps give nothing",
       {{0x01, 0x02, 0x04, 0x13, 0x90, 0x2C, 0x5D}},
       {{}}},
      {"a cycle with only releases reports nothing", {{0x41, 0x42}, {0x42}}, {{"A", "B"}, {}}},
      {"keypad 7 and main-row 7 differ", {{0x37, 0x67}}, {{"Key7", "Numpad7"}}},
      {"Windows keys", {{0x5B}, {0x5B, 0x5C}}, {{"\xE2\x8C\x98"}, {"\xE2\x8C\x98"}}},
  };
  for (const auto& c : cases) {
    KeySet previous;
    for (std::size_t i = 0; i < c.cycles.size(); ++i) {
      EXPECT_EQ(labels_of(take_new_keys(keys_down(c.cycles[i]), previous)), c.reported[i])
          << c.what << ", cycle " << i;
    }
  }
}

TEST(KeyboardSamplerTest, KeysThatWentDownBetweenTwoReadingsAreNew) {
  // Cycles of (held, gone down since the previous reading), and the labels
  // each cycle reports.
  const struct {
    const char* what;
    std::vector<KeyReading> cycles;
    std::vector<Labels> reported;
  } cases[] = {
      {"a tap between two readings", {keys_down({}, {0x41}), keys_down({})}, {{"A"}, {}}},
      {"the same tap in consecutive cycles (a double letter)",
       {keys_down({}, {0x41}), keys_down({}, {0x41})},
       {{"A"}, {"A"}}},
      {"pressed, then held: reported once",
       {keys_down({0x41}, {0x41}), keys_down({0x41})},
       {{"A"}, {}}},
      {"held, released and pressed again between two readings",
       {keys_down({0x41}), keys_down({0x41}, {0x41})},
       {{"A"}, {"A"}}},
      {"a tap after a held key was let go",
       {keys_down({0x41}), keys_down({}, {0x41})},
       {{"A"}, {"A"}}},
      {"a tap of a key without a label", {keys_down({}, {0x01, 0x13})}, {{}}},
      {"taps and held keys together, ascending code order",
       {keys_down({0xA2}, {0x43})},
       {{"C", "Ctrl"}}},
  };
  for (const auto& c : cases) {
    KeySet previous;
    for (std::size_t i = 0; i < c.cycles.size(); ++i) {
      EXPECT_EQ(labels_of(take_new_keys(c.cycles[i], previous)), c.reported[i])
          << c.what << ", cycle " << i;
    }
  }
}

TEST(KeyboardSamplerTest, PayloadCarriesTheLabelsAsUtf8) {
  // The four arrows, in ascending code order: Left, Up, Right, Down.
  KeySet previous;
  const auto keys = take_new_keys(keys_down({0x25, 0x26, 0x27, 0x28}), previous);
  std::vector<std::string_view> labels;
  for (const Key k : keys) labels.push_back(key_label(k));
  const std::string json = keys_pressed_json(labels);
  EXPECT_EQ(json,
            "{\"keys\":[\"\xE2\x86\x90\",\"\xE2\x86\x91\",\"\xE2\x86\x92\",\"\xE2\x86\x93\"]}");
  EXPECT_EQ(nlohmann::json::parse(json)["keys"][3], "\u2193");
  EXPECT_EQ(keys_pressed_json({"Shift", "Shift"}), R"({"keys":["Shift","Shift"]})");
}

TEST(KeyboardSamplerTest, CyclesEmitOnlyNewKeysAndForgetThemEvenWhenEmittingFails) {
  RecordingShell shell;
  ScriptedProbe probe;
  probe.keys = {keys_down({0xA2}), keys_down({0xA2}), keys_down({0xA2, 0x43}), keys_down({})};
  shell.fail("emit keys-pressed {\"keys\":[\"Ctrl\"]}");
  KeyReading reading;
  KeySet previous;
  for (int cycle = 0; cycle < 4; ++cycle) emit_new_keys(shell, probe, reading, previous);
  // The failed Ctrl report is not sent again; the held Ctrl is not re-reported.
  const std::vector<std::string> expected = {R"(emit keys-pressed {"keys":["Ctrl"]})",
                                             R"(emit keys-pressed {"keys":["C"]})"};
  EXPECT_EQ(shell.calls(), expected);
}

TEST(KeyboardSamplerTest, KeysThatMayHaveGoneToAPasswordFieldAreNotShown) {
  RecordingShell shell;
  ScriptedProbe probe;
  probe.keys = {
      keys_down({0x41}),          // A in a plain field
      keys_down({0x41}),          // A held: nothing new, nothing asked
      keys_down({}, {0x42}),      // B tapped in a password field
      keys_down({0x43}),          // C held down in the password field...
      keys_down({0x43}, {0x09}),  // ...still held when Tab leaves the field
      keys_down({0x43}, {0x44}),  // D in the next field; the held C stays unshown
      keys_down({}),
  };
  probe.secret = {false, true, true, true, false};
  KeyReading reading;
  KeySet previous;
  for (std::size_t cycle = 0; cycle < 7; ++cycle) emit_new_keys(shell, probe, reading, previous);
  const std::vector<std::string> expected = {R"(emit keys-pressed {"keys":["A"]})",
                                             R"(emit keys-pressed {"keys":["D"]})"};
  EXPECT_EQ(shell.calls(), expected);
  // Asked only in the cycles with new keys.
  EXPECT_EQ(probe.secret_questions, 5);
}

// The thread runs for the rest of the test program, so its shell is never freed.
TEST(KeyboardSamplerTest, ThreadReportsKeysHeldAtStart) {
  auto* shell = new RecordingShell;
  shell->make_probe = [] {
    auto probe = std::make_unique<ScriptedProbe>();
    probe->keys = {keys_down({0x70, 0xA0})};  // F1 and left Shift, held throughout
    return probe;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(spawn_keyboard_sampler(*shell, WindowHandle{"main"}));
  const std::string report = R"(emit keys-pressed {"keys":["F1","Shift"]})";
  const bool emitted = shell->wait_for([&](const auto& calls) { return has_call(calls, report); });
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(emitted);
  EXPECT_EQ(log, "[vexa-glowdeck] keyboard thread up\n");
  // Held keys are reported once, however many cycles pass.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto calls = shell->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), report), 1);
}

}  // namespace
}  // namespace glowdeck
