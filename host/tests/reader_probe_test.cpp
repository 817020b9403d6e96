// The desktop's probe with the input reader's keys and clicks: the desktop's
// own keys never count beside the reader's, clicks need a position, secrets
// are still the desktop's to tell, and an ended reader gives the desktop's
// probe back as it is without one.
#include "platform/linux/reader/reader_probe.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <memory>
#include <vector>

namespace glowdeck::platform {
namespace {

struct Script {
  PointerReading pointer;
  std::uint8_t key_down = 0;  // a virtual key the desktop's probe says went down; 0: none
  bool secret = false;
  int key_reads = 0;
};

class ScriptedProbe final : public InputProbe {
 public:
  explicit ScriptedProbe(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  PointerReading read_pointer() override { return script_->pointer; }
  void read_key_states(KeyReading& reading) override {
    ++script_->key_reads;
    reading.down.fill(false);
    reading.went_down.fill(false);
    if (script_->key_down != 0) reading.went_down[script_->key_down] = true;
  }
  bool keys_may_be_secret() override { return script_->secret; }

 private:
  std::shared_ptr<Script> script_;
};

struct Opened {
  std::vector<bool> with_bus_keys;  // each open's atspi_keys
};

struct Fixture {
  std::shared_ptr<Script> with_reader = std::make_shared<Script>();
  std::shared_ptr<Script> today = std::make_shared<Script>();
  std::shared_ptr<Opened> opened = std::make_shared<Opened>();
  std::shared_ptr<ReaderFeed> feed = std::make_shared<ReaderFeed>();

  std::unique_ptr<InputProbe> probe(ReaderClicks clicks) {
    auto open = [script = today, opened = opened](bool atspi_keys) {
      opened->with_bus_keys.push_back(atspi_keys);
      return Result<std::unique_ptr<InputProbe>>::success(std::make_unique<ScriptedProbe>(script));
    };
    const auto keys = default_keymap_virtual_keys();
    EXPECT_TRUE(keys) << keys.error();
    return probe_with_reader_feed(std::make_unique<ScriptedProbe>(with_reader), open, feed,
                                  keys.value(), clicks);
  }

  void add(std::vector<InputRecord> records) { feed->add(records); }
};

InputRecord key(std::uint16_t code, bool pressed) {
  return {0, code, InputKind::key, pressed ? InputState::pressed : InputState::released};
}

InputRecord button(std::uint16_t code, bool pressed) {
  return {0, code, InputKind::button, pressed ? InputState::pressed : InputState::released};
}

constexpr std::uint8_t kVkA = 0x41;
constexpr std::uint8_t kVkB = 0x42;

TEST(ReaderProbe, TheKeysAreTheReadersAloneAndTheSecretsTheDesktopsProbes) {
  Fixture f;
  f.with_reader->key_down = kVkB;  // Xwayland's view of a key: the reader sees it too
  auto probe = f.probe(ReaderClicks::kNone);
  f.add({key(KEY_A, true), key(KEY_A, false), key(KEY_LEFTSHIFT, true)});
  KeyReading reading;
  probe->read_key_states(reading);
  EXPECT_TRUE(reading.went_down[kVkA]);
  EXPECT_TRUE(reading.went_down[0xA0]);
  EXPECT_TRUE(reading.down[0xA0]) << "held";
  EXPECT_FALSE(reading.down[kVkA]) << "released";
  EXPECT_FALSE(reading.went_down[kVkB]) << "the desktop's own key counted beside the reader's";
  EXPECT_EQ(f.with_reader->key_reads, 1) << "the desktop's probe times its secret checks by it";
  f.with_reader->secret = true;
  EXPECT_TRUE(probe->keys_may_be_secret());
  probe->read_key_states(reading);
  EXPECT_FALSE(reading.went_down[kVkA]) << "taken once";
  EXPECT_TRUE(f.opened->with_bus_keys.empty());
}

TEST(ReaderProbe, ClicksPulseOnlyWhereTheDesktopGivesAPosition) {
  Fixture f;
  auto probe = f.probe(ReaderClicks::kWithPointer);
  f.with_reader->pointer = {true, 700, 300, false, false, false};
  f.add({button(BTN_RIGHT, true), button(BTN_RIGHT, false)});
  PointerReading reading = probe->read_pointer();
  EXPECT_TRUE(reading.position_ok);
  EXPECT_EQ(reading.x, 700);
  EXPECT_TRUE(reading.right) << "a click between two readings";
  EXPECT_FALSE(probe->read_pointer().right);

  f.with_reader->pointer = {};  // sway: no position
  f.add({button(BTN_LEFT, true)});
  EXPECT_FALSE(probe->read_pointer().left) << "a pulse without a place";

  Fixture desktop_buttons;
  auto gnome = desktop_buttons.probe(ReaderClicks::kNone);
  desktop_buttons.with_reader->pointer = {true, 1, 1, false, false, false};
  desktop_buttons.add({button(BTN_LEFT, true)});
  EXPECT_FALSE(gnome->read_pointer().left) << "the desktop gives its buttons itself";
}

TEST(ReaderProbe, AnEndedReaderGivesTheDesktopsProbeWithItsBusKeysBack) {
  Fixture f;
  f.today->key_down = kVkB;
  f.today->secret = true;
  auto probe = f.probe(ReaderClicks::kWithPointer);
  f.feed->end();
  KeyReading reading;
  probe->read_key_states(reading);
  EXPECT_EQ(f.opened->with_bus_keys, std::vector<bool>{true});
  EXPECT_TRUE(reading.went_down[kVkB]);
  EXPECT_TRUE(probe->keys_may_be_secret());
  probe->read_key_states(reading);
  (void)probe->read_pointer();
  EXPECT_EQ(f.opened->with_bus_keys.size(), 1u) << "opened once";
}

}  // namespace
}  // namespace glowdeck::platform
