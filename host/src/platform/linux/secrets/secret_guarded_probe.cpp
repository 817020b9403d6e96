#include "platform/linux/secrets/secret_guarded_probe.h"

#include <chrono>
#include <utility>

#include "platform/linux/secrets/secret_prompt_guard.h"

namespace glowdeck::platform {

namespace {

class SecretGuardedProbe final : public InputProbe {
 public:
  SecretGuardedProbe(std::unique_ptr<InputProbe> probe, KeyboardHolderOpener open_holder)
      : probe_(std::move(probe)), open_holder_(std::move(open_holder)) {}

  PointerReading read_pointer() override { return probe_->read_pointer(); }

  void read_key_states(KeyReading& reading) override {
    // Made with the first keys, on the keyboard thread that asks, so that it
    // is ready before a key needs it and the pointer's probe has none.
    if (!guard_) guard_ = std::make_unique<SecretPromptGuard>(open_holder_());
    reading_before_ = reading_at_;
    reading_at_ = std::chrono::steady_clock::now();
    probe_->read_key_states(reading);
    guard_->follow();
  }

  // The cheaper question first: the password fields' may wait for the bus.
  bool keys_may_be_secret() override {
    if (guard_ && guard_->hides_keys_read_since(reading_before_)) return true;
    return probe_->keys_may_be_secret();
  }

 private:
  const std::unique_ptr<InputProbe> probe_;
  const KeyboardHolderOpener open_holder_;
  std::unique_ptr<SecretPromptGuard> guard_;
  std::chrono::steady_clock::time_point reading_at_{};
  std::chrono::steady_clock::time_point reading_before_{};
};

}  // namespace

std::unique_ptr<InputProbe> with_secret_prompt_guard(std::unique_ptr<InputProbe> probe,
                                                     KeyboardHolderOpener open_holder) {
  return std::make_unique<SecretGuardedProbe>(std::move(probe), std::move(open_holder));
}

}  // namespace glowdeck::platform
