#include "platform/linux/secrets/secret_prompt_guard.h"

#include <utility>

#include "base/log.h"
#include "platform/linux/secrets/secret_programs.h"
#include "platform/linux/secrets/terminal_prompt.h"

namespace glowdeck::platform {

namespace {

// While hiding with no keys coming, how often the end is looked for: keys
// typed this soon after a prompt ends stay hidden too.
constexpr auto kFollowInterval = std::chrono::milliseconds(100);
// How long the terminals stay open once no one asks about them.
constexpr auto kTerminalsKept = std::chrono::seconds(1);

std::string start_line(const SecretVerdict& verdict) {
  switch (verdict.rule) {
    case SecretRule::terminal_prompt:
      return "secret prompts: a terminal of " + verdict.subject +
             " is at a password prompt (echo off); keys are hidden until the prompt ends";
    case SecretRule::secret_program:
      return "secret prompts: " + verdict.subject +
             ", a program that asks for secrets, holds the keyboard; keys are hidden while it "
             "does";
    case SecretRule::unreadable_terminal:
      return "secret prompts: " + verdict.subject + "; keys are hidden until it can be read";
    case SecretRule::none:
      break;
  }
  return {};
}

std::string end_line(const SecretVerdict& verdict) {
  switch (verdict.rule) {
    case SecretRule::terminal_prompt:
      return "secret prompts: the terminal's password prompt has ended; keys show again";
    case SecretRule::secret_program:
      return "secret prompts: " + verdict.subject + " no longer holds the keyboard; keys show again";
    case SecretRule::unreadable_terminal:
      return "secret prompts: the terminal can be read again; keys show again";
    case SecretRule::none:
      break;
  }
  return {};
}

}  // namespace

SecretPromptGuard::SecretPromptGuard(std::unique_ptr<KeyboardHolder> holder)
    : holder_(std::move(holder)) {}

SecretVerdict SecretPromptGuard::judge() {
  const std::optional<pid_t> focus = holder_->focus_process();
  std::string focus_name;
  if (focus) {
    bool cut_short = false;
    const auto name = process_executable_name(*focus, cut_short);
    // Its window may outlive it for a moment; what it was is not known.
    if (!name) return {SecretRule::unreadable_terminal, "the program with the keyboard has gone"};
    if (const auto program = secret_prompt_program(*name, cut_short)) {
      return {SecretRule::secret_program, std::string(*program)};
    }
    focus_name = *name;
  }
  for (const pid_t pid : holder_->processes_showing_windows()) {
    if (pid == focus) continue;
    bool cut_short = false;
    const auto name = process_executable_name(pid, cut_short);
    if (!name) continue;  // its window goes with it
    if (const auto program = secret_prompt_program(*name, cut_short)) {
      return {SecretRule::secret_program, std::string(*program)};
    }
  }
  if (!focus) return {};
  judged_at_ = Clock::now();
  const std::vector<dev_t> terminals = processes_.descendant_terminals(*focus);
  terminals_.keep_only(terminals);
  SecretVerdict verdict;
  for (const dev_t terminal : terminals) {
    std::string why;
    switch (terminals_.read(terminal, why)) {
      case TerminalState::prompt:
        return {SecretRule::terminal_prompt, focus_name};
      case TerminalState::unreadable:
        verdict = {SecretRule::unreadable_terminal,
                   "a terminal of " + focus_name + " cannot be read (" + why + ")"};
        break;
      case TerminalState::line:
        break;
    }
  }
  return verdict;
}

void SecretPromptGuard::note(SecretVerdict verdict) {
  looked_at_ = Clock::now();
  if (verdict.rule != SecretRule::none) {
    if (verdict.rule != hiding_.rule || verdict.subject != hiding_.subject) {
      write_log_line(start_line(verdict));
    }
    hiding_ = std::move(verdict);
    return;
  }
  if (hiding_.rule == SecretRule::none) return;
  hiding_ended_ = looked_at_;
  write_log_line(end_line(hiding_));
  hiding_ = {};
}

bool SecretPromptGuard::hides_keys_read_since(Clock::time_point since) {
  note(judge());
  return hiding_.rule != SecretRule::none || hiding_ended_ >= since;
}

void SecretPromptGuard::follow() {
  holder_->take_news();
  if (terminals_.holds_any() && Clock::now() - judged_at_ > kTerminalsKept) {
    terminals_.let_go_all();
  }
  if (hiding_.rule == SecretRule::none || Clock::now() - looked_at_ < kFollowInterval) return;
  note(judge());
}

}  // namespace glowdeck::platform
