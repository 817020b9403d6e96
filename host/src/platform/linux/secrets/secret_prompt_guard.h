// Keys typed where a secret is asked, beyond password fields: a terminal
// whose pseudo-terminals (any of them: every tab counts) sits at a password
// prompt, or a program whose whole job is asking for a secret holding the
// keyboard (with the focus, or showing a window while it may hold a grab).
// It asks the desktop which process holds the keyboard, and /proc and the
// line discipline the rest, as the same user and without privileges.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/desktop/keyboard_holder.h"
#include "platform/linux/secrets/process_table.h"
#include "platform/linux/secrets/terminal_states.h"

namespace glowdeck::platform {

enum class SecretRule {
  none,
  terminal_prompt,      // a terminal at a password prompt
  secret_program,       // a program that asks for secrets holds the keyboard
  unreadable_terminal,  // a terminal whose state cannot be read (another user's, gone)
};

struct SecretVerdict {
  SecretRule rule = SecretRule::none;
  std::string subject;  // the program named in the log, never anything typed
};

// One for the keyboard sampler's thread.
class SecretPromptGuard {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SecretPromptGuard(std::unique_ptr<KeyboardHolder> holder);

  // Whether keys read from `since` until now may have gone to a secret
  // prompt: one holds the keyboard now, or one held it when last looked at
  // and its end was seen only after `since`. Logs when hiding starts and ends.
  bool hides_keys_read_since(Clock::time_point since);

  // Once a keyboard cycle: while hiding, looks again now and then, so that
  // the end of a prompt is seen soon after it comes even when no key does.
  void follow();

  // What holds the keyboard now, by the rules above.
  SecretVerdict judge();

 private:
  void note(SecretVerdict verdict);

  const std::unique_ptr<KeyboardHolder> holder_;
  ProcessTable processes_;
  TerminalStates terminals_;
  SecretVerdict hiding_;
  Clock::time_point hiding_ended_ = Clock::time_point::min();
  Clock::time_point looked_at_{};
  Clock::time_point judged_at_{};
};

}  // namespace glowdeck::platform
