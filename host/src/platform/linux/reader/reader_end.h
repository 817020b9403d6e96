// How the input reader's start ended, as the log says it: pkexec's refusals,
// the reader's own exit codes (reader_exit.h) and signals, in words.
#pragma once

#include <string>

namespace glowdeck::platform {

// `wait_status` as waitpid() gives it, of pkexec (which becomes the reader
// once it is allowed) or of the reader started in its place.
std::string reader_end_cause(int wait_status);

// Whether the end was the reader's answer to the program going (stdin or
// the pipe closed), which is no failure.
bool reader_end_is_ours(int wait_status);

}  // namespace glowdeck::platform
