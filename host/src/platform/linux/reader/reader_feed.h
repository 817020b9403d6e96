// What the input reader said, kept between its pipe's thread and the
// samplers' probes: the keys pressed since each probe last asked, the keys
// and buttons held, and whether the reader is still there.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "input_reader/input_record.h"

namespace glowdeck::platform {

struct ReaderButtons {
  bool left = false;
  bool right = false;
  bool middle = false;

  friend bool operator==(const ReaderButtons&, const ReaderButtons&) = default;
};

class ReaderFeed {
 public:
  // From the thread that reads the pipe.
  void add(std::span<const InputRecord> records);
  // The reader has gone, or its stream can no longer be trusted: nothing more
  // is taken from it, and the probes go back to the desktop's own keys.
  void end();
  bool ended() const;

  // While the session is locked nothing from the reader counts, and what was
  // held or pending is forgotten: a key typed at the lock screen never shows.
  void set_locked(bool locked);

  // Linux key codes: pressed since the previous call (each press once, in
  // order), and held now.
  void take_keys(std::vector<std::uint16_t>& pressed, std::vector<std::uint16_t>& held);
  // Each button held now, or pressed and released since the previous call.
  ReaderButtons take_buttons();

 private:
  void forget_locked();

  mutable std::mutex mutex_;
  bool ended_ = false;
  bool locked_ = false;
  std::vector<std::uint16_t> pressed_;
  std::vector<std::uint16_t> held_;
  ReaderButtons buttons_held_;
  ReaderButtons buttons_pressed_;
};

}  // namespace glowdeck::platform
