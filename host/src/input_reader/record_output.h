// The reader's end of the pipe: records queued and written as the pipe
// takes them, never blocking, so that a signal or the program's end is seen
// at once even while the program is slow to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input_reader/input_record.h"

namespace glowdeck {

enum class OutputState {
  flowing,      // everything written
  waiting,      // the pipe is full; poll for POLLOUT
  overflowing,  // the program has not read for too long: more than the limit waits
  gone,         // the program closed its end
  failed,       // any other write error (see error())
};

// Records held beyond a full pipe before the program counts as not
// reading: 4096 records, some thousands of keystrokes.
inline constexpr std::size_t kMaxPendingOutput = 4096 * kInputRecordSize;

class RecordOutput {
 public:
  // `fd` must be non-blocking.
  explicit RecordOutput(int fd, std::size_t max_pending = kMaxPendingOutput)
      : fd_(fd), max_pending_(max_pending) {}

  void add(const InputRecord& record);
  OutputState flush();
  bool pending() const { return !pending_.empty(); }
  const std::string& error() const { return error_; }

 private:
  int fd_;
  std::size_t max_pending_;
  std::vector<std::uint8_t> pending_;
  std::string error_;
};

}  // namespace glowdeck
