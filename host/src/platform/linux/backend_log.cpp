// Diagnostic lines of the backend, in the program's log format.
#include "platform/linux/backend_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace glowdeck::gtk {

void backend_log(std::string_view message) {
  std::string line = "[vexa-glowdeck] ";
  line += message;
  line += '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace glowdeck::gtk
