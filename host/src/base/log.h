// The diagnostic log: single lines on standard error with the program's
// prefix, from any thread and any role, the backend's included.
#pragma once

#include <string>
#include <string_view>

namespace glowdeck {

// Shortest decimal text that reads back to the same double; whole numbers
// have no fractional part (1.0 -> "1", 1.5 -> "1.5").
std::string format_log_double(double value);

// Writes kLogPrefix, `message` and a line break as one write to stderr.
void write_log_line(std::string_view message);

}  // namespace glowdeck
