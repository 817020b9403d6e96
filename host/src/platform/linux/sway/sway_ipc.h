// sway's IPC socket: one request, its whole reply.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace glowdeck::platform {

// One message: "i3-ipc", payload length and type in the machine's byte
// order, payload.
inline constexpr std::size_t kSwayIpcHeaderSize = 14;
std::string sway_ipc_message(std::uint32_t type, std::string_view payload);

struct SwayIpcHeader {
  std::uint32_t length = 0;
  std::uint32_t type = 0;
};
// The header that `bytes` (at least kSwayIpcHeaderSize of them) begin with;
// none when it is no message of sway's (or claims an absurd length).
std::optional<SwayIpcHeader> read_sway_ipc_header(std::string_view bytes);

// How long one request to sway may take, all of it: a sway that answers at
// all answers at once, and start-up must not hang on a socket that does not.
inline constexpr std::chrono::milliseconds kSwayIpcDeadline{3000};

// A non-blocking connection to $SWAYSOCK, made within `deadline`.
Result<int> sway_ipc_connect(std::chrono::milliseconds deadline = kSwayIpcDeadline);

// Sends one message and reads its whole reply, all within `deadline`.
Result<std::string> sway_ipc_ask(int fd, std::uint32_t type, std::string_view payload,
                                 std::chrono::milliseconds deadline = kSwayIpcDeadline);

// The process of the window that has the keyboard focus, as sway's tree
// says; none when sway cannot be asked or no window has the focus.
std::optional<pid_t> sway_focused_pid();

}  // namespace glowdeck::platform
