#include "platform/linux/secrets/terminal_states.h"

#include <unistd.h>

#include <algorithm>

namespace glowdeck::platform {

TerminalStates::~TerminalStates() { let_go_all(); }

TerminalState TerminalStates::read(dev_t terminal, std::string& why) {
  const auto found = open_.find(terminal);
  if (found != open_.end()) {
    const TerminalState state =
        terminal_state_of(found->second, pseudo_terminal_path(terminal).value_or("?"), why);
    if (state != TerminalState::unreadable) return state;
    // Hung up: its other side closed. A terminal of that number may have
    // been made since.
    ::close(found->second);
    open_.erase(found);
  }
  const int fd = open_pseudo_terminal(terminal, why);
  if (fd < 0) return TerminalState::unreadable;
  const TerminalState state =
      terminal_state_of(fd, pseudo_terminal_path(terminal).value_or("?"), why);
  if (state == TerminalState::unreadable) {
    ::close(fd);
  } else {
    open_.emplace(terminal, fd);
  }
  return state;
}

void TerminalStates::keep_only(const std::vector<dev_t>& terminals) {
  for (auto it = open_.begin(); it != open_.end();) {
    if (std::find(terminals.begin(), terminals.end(), it->first) == terminals.end()) {
      ::close(it->second);
      it = open_.erase(it);
    } else {
      ++it;
    }
  }
}

void TerminalStates::let_go_all() {
  for (const auto& entry : open_) ::close(entry.second);
  open_.clear();
}

}  // namespace glowdeck::platform
