// sway's IPC socket: one request, its whole reply.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace glowdeck::platform {

// A connection to $SWAYSOCK whose replies time out after two seconds.
Result<int> sway_ipc_connect();

// Sends one message and reads its whole reply, blocking (sway answers at once).
Result<std::string> sway_ipc_ask(int fd, std::uint32_t type, std::string_view payload);

// The process of the window that has the keyboard focus, as sway's tree
// says; none when sway cannot be asked or no window has the focus.
std::optional<pid_t> sway_focused_pid();

}  // namespace glowdeck::platform
