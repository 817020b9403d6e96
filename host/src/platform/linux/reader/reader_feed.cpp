#include "platform/linux/reader/reader_feed.h"

#include <algorithm>

namespace glowdeck::platform {

namespace {

// Presses nobody took (no keyboard sampler yet) are not kept without end.
constexpr std::size_t kPressedKept = 256;

constexpr std::uint16_t kButtonLeft = 0x110;
constexpr std::uint16_t kButtonRight = 0x111;
constexpr std::uint16_t kButtonMiddle = 0x112;

bool* button_flag(ReaderButtons& buttons, std::uint16_t code) {
  switch (code) {
    case kButtonLeft:
      return &buttons.left;
    case kButtonRight:
      return &buttons.right;
    case kButtonMiddle:
      return &buttons.middle;
    default:
      return nullptr;
  }
}

}  // namespace

void ReaderFeed::add(std::span<const InputRecord> records) {
  std::lock_guard lock(mutex_);
  if (ended_ || locked_) return;
  for (const InputRecord& record : records) {
    const bool pressed = record.state == InputState::pressed;
    if (record.kind == InputKind::button) {
      bool* held = button_flag(buttons_held_, record.code);
      if (held == nullptr) continue;  // side and extra buttons make no pulse
      *held = pressed;
      if (pressed) *button_flag(buttons_pressed_, record.code) = true;
      continue;
    }
    const auto at = std::find(held_.begin(), held_.end(), record.code);
    if (!pressed) {
      if (at != held_.end()) held_.erase(at);
      continue;
    }
    if (at != held_.end()) continue;
    held_.push_back(record.code);
    if (pressed_.size() < kPressedKept) pressed_.push_back(record.code);
  }
}

void ReaderFeed::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  forget_locked();
}

bool ReaderFeed::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void ReaderFeed::set_locked(bool locked) {
  std::lock_guard lock(mutex_);
  locked_ = locked;
  if (locked) forget_locked();
}

void ReaderFeed::forget_locked() {
  pressed_.clear();
  held_.clear();
  buttons_held_ = {};
  buttons_pressed_ = {};
}

void ReaderFeed::take_keys(std::vector<std::uint16_t>& pressed, std::vector<std::uint16_t>& held) {
  pressed.clear();
  std::lock_guard lock(mutex_);
  pressed.swap(pressed_);
  held = held_;
}

ReaderButtons ReaderFeed::take_buttons() {
  std::lock_guard lock(mutex_);
  const ReaderButtons buttons{buttons_held_.left || buttons_pressed_.left,
                              buttons_held_.right || buttons_pressed_.right,
                              buttons_held_.middle || buttons_pressed_.middle};
  buttons_pressed_ = {};
  return buttons;
}

}  // namespace glowdeck::platform
