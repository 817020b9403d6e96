// The input reader's log lines. Key and button codes never reach the log (a
// key typed can be part of a password): the lines name devices and state
// changes only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glowdeck {

// One line on standard error: the program's log prefix, "input reader: "
// and `message`.
void log_reader(std::string_view message);

// Text from a device or a library, fit for one log line: control characters
// become '?', and it is cut to `limit` bytes at a character's start. A
// device's name comes from the device itself and may hold anything.
std::string printable_text(std::string_view text, std::size_t limit = 100);

// What of a message of libinput's may be logged: printable, and withheld
// whole when it mentions a key, a button or a code, since libinput names the
// key in some of its complaints ("releasing key KEY_A with count 0").
std::string libinput_log_text(std::string_view message);

}  // namespace glowdeck
