#include "platform/linux/secrets/terminal_prompt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace glowdeck::platform {

namespace {

// Linux numbers the follower sides of pseudo-terminals from major 136 on,
// 256 to a major, in 8 majors.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kPtyMajors = 8;

}  // namespace

bool is_password_prompt(const termios& mode) {
  return (mode.c_lflag & ECHO) == 0 && (mode.c_lflag & ICANON) != 0;
}

std::optional<std::string> pseudo_terminal_path(dev_t terminal) {
  const unsigned major_number = major(terminal);
  if (terminal == 0 || major_number < kFirstPtyMajor ||
      major_number >= kFirstPtyMajor + kPtyMajors) {
    return std::nullopt;
  }
  const unsigned number = (major_number - kFirstPtyMajor) * 256 + minor(terminal);
  return "/dev/pts/" + std::to_string(number);
}

int open_pseudo_terminal(dev_t terminal, std::string& why) {
  const auto path = pseudo_terminal_path(terminal);
  if (!path) {
    why = "not a pseudo-terminal";
    return -1;
  }
  // NOTE: O_NOCTTY, so that this process never adopts it; O_NONBLOCK, so
  // that opening never waits on the line.
  const int fd = ::open(path->c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = *path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  // Another devpts instance (a container's) may hold another terminal under
  // the same name.
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != terminal) {
    why = *path + ": another terminal has its name";
    ::close(fd);
    return -1;
  }
  return fd;
}

TerminalState terminal_state_of(int fd, const std::string& name, std::string& why) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    why = name + ": " + std::strerror(errno);
    return TerminalState::unreadable;
  }
  return is_password_prompt(mode) ? TerminalState::prompt : TerminalState::line;
}

TerminalState read_terminal_state(dev_t terminal, std::string& why) {
  const int fd = open_pseudo_terminal(terminal, why);
  if (fd < 0) return TerminalState::unreadable;
  const TerminalState state = terminal_state_of(fd, *pseudo_terminal_path(terminal), why);
  ::close(fd);
  return state;
}

}  // namespace glowdeck::platform
