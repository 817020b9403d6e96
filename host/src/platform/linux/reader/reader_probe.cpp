#include "platform/linux/reader/reader_probe.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/linux/reader/reader_link.h"
#include "platform/linux/wayland/seat_layout_keys.h"
#include "platform/linux/xkb/default_keymap_keys.h"

namespace glowdeck::platform {

namespace {

class ReaderProbe final : public InputProbe {
 public:
  ReaderProbe(std::unique_ptr<InputProbe> desktop, DesktopProbeOpener open,
              std::shared_ptr<ReaderFeed> feed, const VirtualKeysByKeycode& keys,
              std::unique_ptr<SeatLayoutKeys> layout, ReaderClicks clicks, bool bus_keys)
      : probe_(std::move(desktop)),
        open_(std::move(open)),
        feed_(std::move(feed)),
        keys_(keys),
        layout_(std::move(layout)),
        clicks_(clicks),
        bus_keys_(bus_keys) {}

  PointerReading read_pointer() override {
    follow_reader();
    PointerReading reading = probe_->read_pointer();
    if (!feed_ || clicks_ != ReaderClicks::kWithPointer) return reading;
    const ReaderButtons buttons = feed_->take_buttons();
    // A pulse needs a place: without a position the buttons stay the
    // desktop's (up), as without the reader.
    if (!reading.position_ok) return reading;
    reading.left = reading.left || buttons.left;
    reading.right = reading.right || buttons.right;
    reading.middle = reading.middle || buttons.middle;
    return reading;
  }

  void read_key_states(KeyReading& reading) override {
    follow_reader();
    // Read all the same: the desktop's probe times its secret checks by it.
    probe_->read_key_states(reading);
    if (!feed_) return;
    // The desktop's own keys (Xwayland's, the bus's) are the reader's too.
    reading.down.fill(false);
    reading.went_down.fill(false);
    feed_->take_keys(pressed_, held_);
    // The reader gives positions; the user's layout says what they type.
    if (pressed_.empty() && held_.empty()) return;
    const VirtualKeysByKeycode& keys = layout_ ? layout_->current() : keys_;
    for (const std::uint16_t code : held_) {
      if (const auto vk = virtual_key_of_linux_key(code, keys)) reading.down[*vk] = true;
    }
    for (const std::uint16_t code : pressed_) {
      if (const auto vk = virtual_key_of_linux_key(code, keys)) reading.went_down[*vk] = true;
    }
  }

  bool keys_may_be_secret() override { return probe_->keys_may_be_secret(); }

 private:
  void follow_reader() {
    if (!feed_) {
      // Started after this probe opened (the user chose it in the notice).
      if (adopted_) return;
      auto feed = input_reader_feed();
      if (!feed || feed->ended()) return;
      feed_ = std::move(feed);
      adopted_ = true;
      return;
    }
    if (!feed_->ended()) return;
    // The reader gone: the desktop's probe as it is without one, keys from
    // the accessibility bus included.
    feed_.reset();
    adopted_ = true;
    if (bus_keys_) return;
    auto today = open_(true);
    if (today) {
      probe_ = std::move(today.value());
      bus_keys_ = true;
    } else {
      write_log_line("input probe without the input reader cannot open (" + today.error() +
                     "): keys of Wayland applications do not show");
    }
  }

  std::unique_ptr<InputProbe> probe_;
  const DesktopProbeOpener open_;
  std::shared_ptr<ReaderFeed> feed_;  // none before the reader runs and once it has gone
  const VirtualKeysByKeycode keys_;
  std::unique_ptr<SeatLayoutKeys> layout_;  // none: `keys_` as they are
  const ReaderClicks clicks_;
  bool bus_keys_;                       // `probe_` takes the accessibility bus's keys
  bool adopted_ = false;                // a reader was followed: none is taken up again
  std::vector<std::uint16_t> pressed_;  // reused from reading to reading
  std::vector<std::uint16_t> held_;
};

}  // namespace

Result<std::unique_ptr<InputProbe>> open_probe_with_input_reader(DesktopProbeOpener open,
                                                                 ReaderClicks clicks) {
  auto keys = default_keymap_virtual_keys();
  if (!keys) return open(true);
  auto feed = input_reader_feed();
  if (!feed || feed->ended()) {
    // As without the reader, ready to take up one started later.
    auto probe = open(true);
    if (!probe) return probe;
    return Result<std::unique_ptr<InputProbe>>::success(std::make_unique<ReaderProbe>(
        std::move(probe.value()), std::move(open), nullptr, keys.value(),
        std::make_unique<SeatLayoutKeys>(keys.value()), clicks, true));
  }
  auto probe = open(false);
  if (!probe) return probe;
  return Result<std::unique_ptr<InputProbe>>::success(std::make_unique<ReaderProbe>(
      std::move(probe.value()), std::move(open), std::move(feed), keys.value(),
      std::make_unique<SeatLayoutKeys>(keys.value()), clicks, false));
}

std::unique_ptr<InputProbe> probe_with_reader_feed(std::unique_ptr<InputProbe> desktop,
                                                   DesktopProbeOpener open,
                                                   std::shared_ptr<ReaderFeed> feed,
                                                   const VirtualKeysByKeycode& keys,
                                                   ReaderClicks clicks, bool bus_keys) {
  return std::make_unique<ReaderProbe>(std::move(desktop), std::move(open), std::move(feed), keys,
                                       nullptr, clicks, bus_keys);
}

}  // namespace glowdeck::platform
