// Terminals at a password prompt. getpass(3), sudo, su, passwd, ssh and
// `read -s` wait for a secret with the terminal's echo off while it still
// reads a line at a time; full-screen and line-editing programs (vim, less,
// a readline shell) turn both off, and a plain line keeps both on.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>

namespace glowdeck::platform {

bool is_password_prompt(const termios& mode);

// The device file of a pseudo-terminal's follower side, from its device
// number; none for any other kind of terminal (a virtual console, a serial
// line), which no terminal emulator holds.
std::optional<std::string> pseudo_terminal_path(dev_t terminal);

enum class TerminalState { line, prompt, unreadable };

// Opens the pseudo-terminal `terminal` to read its line discipline, without
// becoming its controlling terminal and without touching its data: a file
// descriptor, or -1 when it cannot be opened (gone, or another user's, or
// another terminal under its name), with `why` saying so.
int open_pseudo_terminal(dev_t terminal, std::string& why);

// The state of the terminal open as `fd`; unreadable (and `why`) once it has
// been hung up.
TerminalState terminal_state_of(int fd, const std::string& name, std::string& why);

// Opens, reads and closes `terminal`.
TerminalState read_terminal_state(dev_t terminal, std::string& why);

}  // namespace glowdeck::platform
