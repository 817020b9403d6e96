// Programs whose whole job is asking for a secret: while one of them holds
// the keyboard, every key typed is part of a password, whatever toolkit the
// program uses and whether or not it tells the accessibility bus.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace glowdeck::platform {

// The table's name for the program whose executable file is named
// `executable` (a file name, without its folder), or none. A name cut short
// to the kernel's 15 characters matches the table's names that begin so.
std::optional<std::string_view> secret_prompt_program(std::string_view executable,
                                                      bool cut_short = false);

// The file name of a process's executable: from /proc/<pid>/exe, or, for
// another user's process, the command name the kernel keeps (at most 15
// characters; `cut_short` is then set). None when the process is gone.
std::optional<std::string> process_executable_name(pid_t pid, bool& cut_short);

}  // namespace glowdeck::platform
