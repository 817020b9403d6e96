// The input reader's wire format: what it writes on its standard output and
// what the program reads from the other end of the pipe. Both sides compile
// this file, so the two can never disagree on a byte.
//
// A record is 16 bytes, every number little-endian:
//   0..7   time_us  u64  the kernel's event time (CLOCK_MONOTONIC, microseconds)
//   8..9   code     u16  the Linux key or button code (KEY_A = 30, BTN_LEFT = 0x110)
//   10     kind     u8   1 key, 2 button
//   11     state    u8   0 released, 1 pressed
//   12..15 reserved      zero
// Nothing else ever travels on the pipe: no header, no text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/result.h"

namespace glowdeck {

inline constexpr std::size_t kInputRecordSize = 16;

enum class InputKind : std::uint8_t { key = 1, button = 2 };
enum class InputState : std::uint8_t { released = 0, pressed = 1 };

struct InputRecord {
  std::uint64_t time_us = 0;
  std::uint16_t code = 0;
  InputKind kind = InputKind::key;
  InputState state = InputState::released;

  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

using EncodedInputRecord = std::array<std::uint8_t, kInputRecordSize>;

EncodedInputRecord encode_record(const InputRecord& record);

// One record's bytes; fails on an unknown kind or state or a non-zero
// reserved byte, naming what was wrong.
Result<InputRecord> decode_record(std::span<const std::uint8_t, kInputRecordSize> bytes);

// What one read of the pipe gave: every good record before any fault, and
// the fault, which names the stream offset of the record that broke it.
struct DecodedInput {
  std::vector<InputRecord> records;
  Status status = Status::success();
};

// Reads the stream incrementally: a record split across reads is carried
// over to the next. After one bad record nothing further is trusted, since
// the reader and the program no longer agree where records begin.
class InputRecordDecoder {
 public:
  DecodedInput feed(std::span<const std::uint8_t> bytes);

  bool trusted() const { return fault_.empty(); }
  // At the end of the stream: a failure if it stopped inside a record.
  Status finish() const;

 private:
  EncodedInputRecord partial_{};
  std::size_t partial_size_ = 0;
  std::uint64_t offset_ = 0;  // of the first byte of `partial_` in the stream
  std::string fault_;
};

}  // namespace glowdeck
