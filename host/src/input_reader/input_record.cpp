#include "input_reader/input_record.h"

#include <algorithm>
#include <cstring>

namespace glowdeck {

namespace {

constexpr std::size_t kTimeAt = 0;
constexpr std::size_t kCodeAt = 8;
constexpr std::size_t kKindAt = 10;
constexpr std::size_t kStateAt = 11;
constexpr std::size_t kReservedAt = 12;

std::string hex_byte(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {'0', 'x', kDigits[value >> 4], kDigits[value & 0xf]};
}

}  // namespace

EncodedInputRecord encode_record(const InputRecord& record) {
  EncodedInputRecord bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[kTimeAt + i] = static_cast<std::uint8_t>(record.time_us >> (8 * i));
  }
  bytes[kCodeAt] = static_cast<std::uint8_t>(record.code);
  bytes[kCodeAt + 1] = static_cast<std::uint8_t>(record.code >> 8);
  bytes[kKindAt] = static_cast<std::uint8_t>(record.kind);
  bytes[kStateAt] = static_cast<std::uint8_t>(record.state);
  return bytes;
}

Result<InputRecord> decode_record(std::span<const std::uint8_t, kInputRecordSize> bytes) {
  InputRecord record;
  for (std::size_t i = 0; i < 8; ++i) {
    record.time_us |= static_cast<std::uint64_t>(bytes[kTimeAt + i]) << (8 * i);
  }
  record.code = static_cast<std::uint16_t>(bytes[kCodeAt] | (bytes[kCodeAt + 1] << 8));

  const std::uint8_t kind = bytes[kKindAt];
  if (kind != static_cast<std::uint8_t>(InputKind::key) &&
      kind != static_cast<std::uint8_t>(InputKind::button)) {
    return Result<InputRecord>::failure("unknown kind " + hex_byte(kind));
  }
  record.kind = static_cast<InputKind>(kind);

  const std::uint8_t state = bytes[kStateAt];
  if (state != static_cast<std::uint8_t>(InputState::released) &&
      state != static_cast<std::uint8_t>(InputState::pressed)) {
    return Result<InputRecord>::failure("unknown state " + hex_byte(state));
  }
  record.state = static_cast<InputState>(state);

  for (std::size_t i = kReservedAt; i < kInputRecordSize; ++i) {
    if (bytes[i] != 0) {
      return Result<InputRecord>::failure("reserved byte " + std::to_string(i) + " is " +
                                          hex_byte(bytes[i]));
    }
  }
  return Result<InputRecord>::success(record);
}

DecodedInput InputRecordDecoder::feed(std::span<const std::uint8_t> bytes) {
  DecodedInput out;
  if (!trusted()) {
    out.status = Status::failure(fault_);
    return out;
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(kInputRecordSize - partial_size_, bytes.size());
    std::memcpy(partial_.data() + partial_size_, bytes.data(), take);
    partial_size_ += take;
    bytes = bytes.subspan(take);
    if (partial_size_ < kInputRecordSize) break;

    auto record = decode_record(partial_);
    if (!record) {
      fault_ = "input record at byte " + std::to_string(offset_) + ": " + record.error();
      out.status = Status::failure(fault_);
      return out;
    }
    out.records.push_back(record.value());
    offset_ += kInputRecordSize;
    partial_size_ = 0;
  }
  return out;
}

Status InputRecordDecoder::finish() const {
  if (!trusted()) return Status::failure(fault_);
  if (partial_size_ != 0) {
    return Status::failure("input stream ended inside the record at byte " +
                           std::to_string(offset_) + " (" + std::to_string(partial_size_) + " of " +
                           std::to_string(kInputRecordSize) + " bytes)");
  }
  return Status::success();
}

}  // namespace glowdeck
