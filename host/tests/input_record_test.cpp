#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "input_reader/input_record.h"

namespace glowdeck {
namespace {

std::vector<std::uint8_t> stream_of(const std::vector<InputRecord>& records) {
  std::vector<std::uint8_t> bytes;
  for (const InputRecord& r : records) {
    const EncodedInputRecord e = encode_record(r);
    bytes.insert(bytes.end(), e.begin(), e.end());
  }
  return bytes;
}

const std::vector<InputRecord> kRecords = {
    {0, 0, InputKind::key, InputState::released},
    {1'234'567'890'123ull, 30, InputKind::key, InputState::pressed},  // KEY_A
    {1'234'567'990'123ull, 30, InputKind::key, InputState::released},
    {UINT64_MAX, 0x110, InputKind::button, InputState::pressed},  // BTN_LEFT
    {42, UINT16_MAX, InputKind::button, InputState::released},
};

// The program and the reader may be built apart: the bytes themselves are
// the contract, not whatever the two compilers agree on.
TEST(InputRecordTest, EncodesTheDocumentedLittleEndianLayout) {
  const InputRecord record{0x0102030405060708ull, 0x0110, InputKind::button, InputState::pressed};
  const EncodedInputRecord expected = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                       0x10, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(encode_record(record), expected);
}

TEST(InputRecordTest, EveryRecordReadsBackAsWritten) {
  InputRecordDecoder decoder;
  const DecodedInput decoded = decoder.feed(stream_of(kRecords));
  ASSERT_TRUE(decoded.status.ok()) << decoded.status.error();
  EXPECT_EQ(decoded.records, kRecords);
  EXPECT_TRUE(decoder.finish().ok());
}

TEST(InputRecordTest, RecordsSplitAcrossReadsAreCarriedOver) {
  const std::vector<std::uint8_t> bytes = stream_of(kRecords);
  for (const std::size_t chunk : {1u, 3u, 7u, 15u, 17u, 33u}) {
    InputRecordDecoder decoder;
    std::vector<InputRecord> got;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
      const std::size_t n = std::min(chunk, bytes.size() - at);
      DecodedInput decoded = decoder.feed(std::span(bytes).subspan(at, n));
      ASSERT_TRUE(decoded.status.ok()) << "chunk " << chunk << ": " << decoded.status.error();
      got.insert(got.end(), decoded.records.begin(), decoded.records.end());
    }
    EXPECT_EQ(got, kRecords) << "chunk " << chunk;
    EXPECT_TRUE(decoder.finish().ok()) << "chunk " << chunk;
  }
}

TEST(InputRecordTest, AStreamEndingInsideARecordIsAnError) {
  std::vector<std::uint8_t> bytes = stream_of(kRecords);
  bytes.resize(2 * kInputRecordSize + 5);
  InputRecordDecoder decoder;
  const DecodedInput decoded = decoder.feed(bytes);
  EXPECT_EQ(decoded.records.size(), 2u);
  const Status end = decoder.finish();
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error(), "input stream ended inside the record at byte 32 (5 of 16 bytes)");
}

// A bad third record: the two before it are delivered, the fault names the
// third's offset, and nothing after it is trusted, not even good records.
TEST(InputRecordTest, ABadRecordIsAnErrorAtItsOffsetAndEndsTrust) {
  const struct {
    std::size_t byte;
    std::uint8_t value;
    const char* error;
  } cases[] = {
      {10, 0x00, "input record at byte 32: unknown kind 0x00"},
      {10, 0x03, "input record at byte 32: unknown kind 0x03"},
      {11, 0x02, "input record at byte 32: unknown state 0x02"},
      {11, 0xff, "input record at byte 32: unknown state 0xff"},
      {12, 0x01, "input record at byte 32: reserved byte 12 is 0x01"},
      {15, 0x80, "input record at byte 32: reserved byte 15 is 0x80"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes = stream_of(kRecords);
    bytes[2 * kInputRecordSize + c.byte] = c.value;
    InputRecordDecoder decoder;
    // Split so that the bad record completes in the second read.
    const DecodedInput first = decoder.feed(std::span(bytes).first(40));
    ASSERT_TRUE(first.status.ok()) << c.error;
    const DecodedInput second = decoder.feed(std::span(bytes).subspan(40));
    EXPECT_EQ(first.records.size(), 2u) << c.error;
    EXPECT_TRUE(second.records.empty()) << c.error;
    ASSERT_FALSE(second.status.ok()) << c.error;
    EXPECT_EQ(second.status.error(), c.error);
    EXPECT_FALSE(decoder.trusted());

    const std::vector<std::uint8_t> good = stream_of({kRecords[1]});
    const DecodedInput after = decoder.feed(good);
    EXPECT_TRUE(after.records.empty()) << c.error;
    EXPECT_FALSE(after.status.ok()) << c.error;
    EXPECT_FALSE(decoder.finish().ok()) << c.error;
  }
}

}  // namespace
}  // namespace glowdeck
