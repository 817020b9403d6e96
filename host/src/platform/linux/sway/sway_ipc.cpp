#include "platform/linux/sway/sway_ipc.h"

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

using Clock = std::chrono::steady_clock;

std::string seconds_text(std::chrono::milliseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000.0);
  return text;
}

// Waits until `fd` is ready for `events` or `end` has passed; false then.
bool wait_ready(int fd, short events, Clock::time_point end) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the next call tells the error
  }
}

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

Result<std::string> sway_ipc_ask(int fd, std::uint32_t type, std::string_view payload,
                                 std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  const auto too_slow = [&] {
    return Result<std::string>::failure("sway did not answer within " + seconds_text(deadline));
  };
  const std::string message = sway_ipc_message(type, payload);
  std::size_t sent = 0;
  while (sent < message.size()) {
    const ssize_t n =
        ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, end)) return too_slow();
      continue;
    }
    if (n <= 0) return Result<std::string>::failure(error_text(errno));
    sent += static_cast<std::size_t>(n);
  }
  enum class Read { Done, Closed, Late, Failed };
  int read_error = 0;
  auto read_exact = [&](char* to, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(fd, to + got, size - got, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_ready(fd, POLLIN, end)) return Read::Late;
        continue;
      }
      if (n == 0) return Read::Closed;
      if (n < 0) {
        read_error = errno;
        return Read::Failed;
      }
      got += static_cast<std::size_t>(n);
    }
    return Read::Done;
  };
  auto failed = [&](Read r) {
    if (r == Read::Late) return too_slow();
    if (r == Read::Closed) return Result<std::string>::failure("sway closed the connection");
    return Result<std::string>::failure(error_text(read_error));
  };
  char header[kSwayIpcHeaderSize];
  if (const Read r = read_exact(header, sizeof header); r != Read::Done) return failed(r);
  const auto read = read_sway_ipc_header(std::string_view(header, sizeof header));
  if (!read) return Result<std::string>::failure("not an answer of sway's");
  std::string reply(read->length, '\0');
  if (const Read r = read_exact(reply.data(), read->length); r != Read::Done) return failed(r);
  return Result<std::string>::success(std::move(reply));
}

Result<int> sway_ipc_connect(std::chrono::milliseconds deadline) {
  const char* path = g_getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return Result<int>::failure("SWAYSOCK is not set");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) {
    return Result<int>::failure("the sway socket's path is too long");
  }
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Result<int>::failure("sway IPC: " + error_text(errno));
  const auto fail = [&](const std::string& why) {
    ::close(fd);
    return Result<int>::failure("cannot reach sway at " + std::string(path) + ": " + why);
  };
  // A listener whose backlog is full turns a non-blocking local connect away
  // with EAGAIN (it does not wait): tried again until the deadline.
  const auto end = Clock::now() + deadline;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EINPROGRESS) {
      if (!wait_ready(fd, POLLOUT, end)) return fail("no answer within " + seconds_text(deadline));
      int result = 0;
      socklen_t size = sizeof result;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
      if (result != 0) return fail(error_text(result));
      break;
    }
    if (error != EAGAIN) return fail(error_text(error));
    if (Clock::now() >= end) return fail("no answer within " + seconds_text(deadline));
    g_usleep(20 * 1000);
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
