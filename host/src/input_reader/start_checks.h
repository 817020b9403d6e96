// Whether the input reader may start: root, started by the program through
// pkexec, with a pipe to write its records to. Checked before any device is
// looked at.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "input_reader/reader_exit.h"
#include "shell/result.h"

namespace glowdeck {

struct StartFacts {
  int arguments = 0;  // besides the program's name
  bool root = false;  // effective user id 0
  bool stdout_is_pipe = false;
  bool stdin_open = false;
  std::optional<std::string> pkexec_uid;  // the environment's PKEXEC_UID
};

struct StartRefusal {
  ReaderExit exit = ReaderExit::failed;
  std::string message;
};

// The user whose seat is read (PKEXEC_UID, set by pkexec), or why the reader
// refuses to start.
std::variant<uid_t, StartRefusal> decide_start(const StartFacts& facts);

// A user id written in decimal, as pkexec writes PKEXEC_UID.
Result<uid_t> parse_user_id(std::string_view text);

// The facts of this process; `stdin_open` as it was before any descriptor
// was filled in (see fill_standard_descriptors).
StartFacts read_start_facts(int argc, bool stdin_was_open);

// Opens /dev/null on any of descriptors 0-2 that is closed, so that no
// device opened later can take one and receive log lines or records.
// Returns whether descriptor 0 was open.
bool fill_standard_descriptors();

}  // namespace glowdeck
