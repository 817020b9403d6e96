#include "input_reader/record_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace glowdeck {

void RecordOutput::add(const InputRecord& record) {
  const EncodedInputRecord bytes = encode_record(record);
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

OutputState RecordOutput::flush() {
  std::size_t written = 0;
  OutputState state = OutputState::flowing;
  while (written < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
    if (n >= 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      state = OutputState::waiting;
    } else if (errno == EPIPE) {
      state = OutputState::gone;
    } else {
      state = OutputState::failed;
      error_ = std::strerror(errno);
    }
    break;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(written));
  if (state == OutputState::waiting && pending_.size() > max_pending_) {
    return OutputState::overflowing;
  }
  return state;
}

}  // namespace glowdeck
