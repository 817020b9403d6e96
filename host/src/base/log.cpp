#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>

#include "base/identity.h"

namespace glowdeck {

std::string format_log_double(double value) {
  // to_chars without a format gives the shortest text that reads back to the
  // same double, and no fractional part for whole numbers.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) return "?";
  return std::string(buffer, end);
}

void write_log_line(std::string_view message) {
  std::string line;
  line.reserve(kLogPrefix.size() + message.size() + 1);
  line.append(kLogPrefix).append(message).push_back('\n');

  // One write, so lines from different threads never interleave; the loop
  // only matters if a signal or a full pipe splits it.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing log
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace glowdeck
