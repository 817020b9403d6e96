// The line states of the terminals a terminal program's sessions are on,
// read at every key without opening them again each time.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/secrets/terminal_prompt.h"

namespace glowdeck::platform {

// NOTE: opening and closing a pseudo-terminal costs about 10 µs, a terminal
// may have hundreds, and every one is read at every key and ten times a
// second while a prompt waits; so each is kept open between looks. Holding
// one open delays the end of the terminal for its other side (no end of
// file when its last program exits), so a terminal is let go as soon as it
// is no longer among those asked about, and all of them once no one asks
// for a moment.
class TerminalStates {
 public:
  TerminalStates() = default;
  TerminalStates(const TerminalStates&) = delete;
  TerminalStates& operator=(const TerminalStates&) = delete;
  ~TerminalStates();

  // The state of `terminal` now; `why` when it cannot be read.
  TerminalState read(dev_t terminal, std::string& why);

  // Lets go of every terminal other than `terminals`.
  void keep_only(const std::vector<dev_t>& terminals);
  void let_go_all();
  bool holds_any() const { return !open_.empty(); }

 private:
  std::unordered_map<dev_t, int> open_;
};

}  // namespace glowdeck::platform
