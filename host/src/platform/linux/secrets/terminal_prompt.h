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

// Reads the line discipline of the pseudo-terminal `terminal` without
// becoming its controlling terminal and without touching its data. When it
// cannot be read (gone, or another user's), `why` says so.
TerminalState read_terminal_state(dev_t terminal, std::string& why);

}  // namespace glowdeck::platform
