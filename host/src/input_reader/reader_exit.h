// The input reader's exit codes: the program tells a refusal from a failure
// and from its own going by these alone. pkexec itself ends with 126 when the
// user dismissed the authentication and 127 when it was refused; none of
// these is either.
#pragma once

namespace glowdeck {

enum class ReaderExit : int {
  program_gone = 0,  // stdin at its end, stdout closed, a signal, or the parent gone
  failed = 1,        // udev, libinput or the pipe failed at run time
  usage = 2,         // arguments were given; it takes none
  not_root = 3,
  not_a_pipe = 4,  // stdout is not a pipe, or stdin is not open
  no_user = 5,     // PKEXEC_UID is missing or not a user id
  not_read = 6,    // the program stopped reading its pipe
};

inline int exit_status(ReaderExit exit) { return static_cast<int>(exit); }

}  // namespace glowdeck
