// The input reader's run, once it may start: follows the user's seat, reads
// its keyboards and pointing devices while the session is active and not
// locked, writes their records to stdout, and ends at once when the program
// goes (stdin at its end, stdout closed, SIGTERM from the parent's death).
//
// Commands on stdin, one byte each, from the program: 'p' pause (the session
// is locked, which logind tells no one without its bus), 'r' resume; any
// other byte is ignored and logged.
#pragma once

#include <sys/types.h>

#include "input_reader/reader_exit.h"

namespace glowdeck {

ReaderExit run_reader(uid_t user);

}  // namespace glowdeck
