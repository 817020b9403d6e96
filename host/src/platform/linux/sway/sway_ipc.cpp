#include "platform/linux/sway/sway_ipc.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace glowdeck::platform {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
// A reply larger than this is no message of sway's.
constexpr std::uint32_t kMaxPayload = 16 * 1024 * 1024;
constexpr std::uint32_t kGetTree = 4;

std::string error_text(int error) { return std::strerror(error); }

// Sends a whole message and reads the whole reply, blocking (sway answers at once).
}  // namespace

std::string sway_ipc_message(std::uint32_t type, std::string_view payload) {
  std::string out(kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), sizeof length);
  out.append(reinterpret_cast<const char*>(&type), sizeof type);
  out.append(payload);
  return out;
}

std::optional<SwayIpcHeader> read_sway_ipc_header(std::string_view bytes) {
  if (bytes.size() < kSwayIpcHeaderSize || bytes.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  SwayIpcHeader header;
  std::memcpy(&header.length, bytes.data() + kMagic.size(), sizeof header.length);
  std::memcpy(&header.type, bytes.data() + kMagic.size() + sizeof header.length,
              sizeof header.type);
  if (header.length > kMaxPayload) return std::nullopt;
  return header;
}

Result<std::string> sway_ipc_ask(int fd, std::uint32_t type, std::string_view payload) {
  const std::string message = sway_ipc_message(type, payload);
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Result<std::string>::failure(error_text(errno));
    sent += static_cast<std::size_t>(n);
  }
  auto read_exact = [fd](char* to, std::size_t size) -> Status {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(fd, to + got, size - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) return Status::failure("sway closed the connection");
      if (n < 0) return Status::failure(error_text(errno));
      got += static_cast<std::size_t>(n);
    }
    return Status::success();
  };
  char header[kSwayIpcHeaderSize];
  if (auto s = read_exact(header, sizeof header); !s) {
    return Result<std::string>::failure(s.error());
  }
  const auto read = read_sway_ipc_header(std::string_view(header, sizeof header));
  if (!read) return Result<std::string>::failure("not an answer of sway's");
  std::string reply(read->length, '\0');
  if (auto s = read_exact(reply.data(), read->length); !s) {
    return Result<std::string>::failure(s.error());
  }
  return Result<std::string>::success(std::move(reply));
}

Result<int> sway_ipc_connect() {
  const char* path = g_getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return Result<int>::failure("SWAYSOCK is not set");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    return Result<int>::failure("the sway socket's path is too long");
  }
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Result<int>::failure("sway IPC: " + error_text(errno));
  // A sway that does not answer must not hold up the caller for ever.
  const timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    return Result<int>::failure("cannot reach sway at " + std::string(path) + ": " +
                                error_text(error));
  }
  return Result<int>::success(fd);
}

std::optional<pid_t> sway_focused_pid() {
  auto fd = sway_ipc_connect();
  if (!fd) return std::nullopt;
  auto tree = sway_ipc_ask(fd.value(), kGetTree, "");
  ::close(fd.value());
  if (!tree) return std::nullopt;
  const auto root = nlohmann::json::parse(tree.value(), nullptr, false);
  if (!root.is_object()) return std::nullopt;
  std::vector<const nlohmann::json*> pending{&root};
  while (!pending.empty()) {
    const nlohmann::json& node = *pending.back();
    pending.pop_back();
    if (node.value("focused", false) && node.contains("pid") && node["pid"].is_number_integer()) {
      const auto pid = node["pid"].get<long long>();
      return pid > 0 ? std::optional<pid_t>(static_cast<pid_t>(pid)) : std::nullopt;
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
      if (!node.contains(children) || !node[children].is_array()) continue;
      for (const auto& child : node[children]) {
        if (child.is_object()) pending.push_back(&child);
      }
    }
  }
  return std::nullopt;
}

}  // namespace glowdeck::platform
