#include "input_reader/start_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <limits>

namespace glowdeck {

namespace {

StartRefusal refusal(ReaderExit exit, std::string message) { return {exit, std::move(message)}; }

}  // namespace

Result<uid_t> parse_user_id(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // (uid_t)-1 means "no user" to every call that takes one.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
      value >= std::numeric_limits<uid_t>::max()) {
    return Result<uid_t>::failure("'" + std::string(text) + "' is not a user id");
  }
  return Result<uid_t>::success(static_cast<uid_t>(value));
}

std::variant<uid_t, StartRefusal> decide_start(const StartFacts& facts) {
  if (facts.arguments != 0) {
    return refusal(ReaderExit::usage, "takes no arguments; the program starts it through pkexec");
  }
  if (!facts.root) {
    return refusal(ReaderExit::not_root,
                   "must run as root, started by the program through pkexec; refusing");
  }
  if (!facts.stdout_is_pipe) {
    return refusal(ReaderExit::not_a_pipe,
                   "standard output is not a pipe; refusing (its records are for the program "
                   "at the pipe's other end alone)");
  }
  if (!facts.stdin_open) {
    return refusal(ReaderExit::not_a_pipe,
                   "standard input is not open; refusing (its end tells the reader that the "
                   "program has gone)");
  }
  if (!facts.pkexec_uid) {
    return refusal(ReaderExit::no_user, "PKEXEC_UID is not set; start it through pkexec");
  }
  auto user = parse_user_id(*facts.pkexec_uid);
  if (!user) return refusal(ReaderExit::no_user, "PKEXEC_UID " + user.error());
  return user.value();
}

StartFacts read_start_facts(int argc, bool stdin_was_open) {
  StartFacts facts;
  facts.arguments = argc > 0 ? argc - 1 : 0;
  facts.root = ::geteuid() == 0;
  struct stat out {};
  facts.stdout_is_pipe = ::fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode);
  facts.stdin_open = stdin_was_open;
  if (const char* uid = std::getenv("PKEXEC_UID")) facts.pkexec_uid = uid;
  return facts;
}

bool fill_standard_descriptors() {
  const bool stdin_open = ::fcntl(STDIN_FILENO, F_GETFD) >= 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    // The lowest free descriptor is `fd`, since the ones below it are open.
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) ::close(null_fd);
  }
  return stdin_open;
}

}  // namespace glowdeck
