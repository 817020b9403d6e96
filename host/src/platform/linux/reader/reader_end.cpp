#include "platform/linux/reader/reader_end.h"

#include <sys/wait.h>

#include <cstring>

#include "input_reader/reader_exit.h"

namespace glowdeck::platform {

namespace {

// pkexec's own: the user dismissed the authentication dialog; refused,
// or no polkit agent runs in the session to ask.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;

}  // namespace

std::string reader_end_cause(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    const char* name = ::sigabbrev_np(signal_number);
    return "ended by signal " + std::to_string(signal_number) +
           (name != nullptr ? " (SIG" + std::string(name) + ")" : std::string());
  }
  if (!WIFEXITED(wait_status)) return "ended with wait status " + std::to_string(wait_status);
  const int code = WEXITSTATUS(wait_status);
  const std::string prefix = "exit status " + std::to_string(code) + ": ";
  switch (code) {
    case kPkexecDismissed:
      return prefix + "refused: the administrator's password was not given (dialog dismissed)";
    case kPkexecRefused:
      return prefix +
             "refused by pkexec: not authorized, or no polkit agent runs in this session to ask "
             "for the password";
    default:
      break;
  }
  switch (static_cast<ReaderExit>(code)) {
    case ReaderExit::program_gone:
      return prefix + "it stopped (its pipe or standard input closed, or it was signalled)";
    case ReaderExit::failed:
      return prefix + "it failed at run time (udev, libinput, logind, poll or the pipe)";
    case ReaderExit::usage:
      return prefix + "it was given arguments";
    case ReaderExit::not_root:
      return prefix + "it did not run as root";
    case ReaderExit::not_a_pipe:
      return prefix + "its standard input or output was not a pipe";
    case ReaderExit::no_user:
      return prefix + "PKEXEC_UID was missing (not started through pkexec)";
    case ReaderExit::not_read:
      return prefix + "the program did not read its records in time";
  }
  return prefix + "unknown to this program";
}

bool reader_end_is_ours(int wait_status) {
  return WIFEXITED(wait_status) &&
         WEXITSTATUS(wait_status) == exit_status(ReaderExit::program_gone);
}

}  // namespace glowdeck::platform
