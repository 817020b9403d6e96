// vexa-glowdeck-input-reader: the privileged reader of the seat's keyboards
// and pointing devices, started by the program through pkexec when the user
// switched it on. It writes key and button records (input_record.h) to its
// stdout pipe and nothing else anywhere; see docs/input-reader.md.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <variant>

#include "input_reader/reader_exit.h"
#include "input_reader/reader_log.h"
#include "input_reader/reader_loop.h"
#include "input_reader/start_checks.h"

int main(int argc, char** /*argv*/) {
  using namespace glowdeck;

  // First of all: end with the program. pkexec is set-user-ID, so a death
  // signal set before it would not have survived its exec.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const bool stdin_open = fill_standard_descriptors();
  if (parent == 1 || ::getppid() != parent) {
    log_reader("the program that started it has gone; stopping");
    return exit_status(ReaderExit::program_gone);
  }
  // Nothing the program had open (its display connection, its files) stays
  // open in a process running as root.
  ::close_range(STDERR_FILENO + 1, ~0U, 0);

  const auto decision = decide_start(read_start_facts(argc, stdin_open));
  if (const auto* refusal = std::get_if<StartRefusal>(&decision)) {
    log_reader(refusal->message);
    return exit_status(refusal->exit);
  }
  return exit_status(run_reader(std::get<uid_t>(decision)));
}
