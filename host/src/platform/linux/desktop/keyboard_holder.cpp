#include "platform/linux/desktop/keyboard_holder.h"

#include <utility>

namespace glowdeck::platform {

namespace {

class ToldKeyboardHolder final : public KeyboardHolder {
 public:
  ToldKeyboardHolder(FocusTeller tell, std::unique_ptr<KeyboardHolder> x_server)
      : tell_(std::move(tell)), x_server_(std::move(x_server)) {}

  std::optional<pid_t> focus_process() override {
    if (tell_) {
      FocusAnswer answer = tell_();
      if (answer.told) return answer.process;
    }
    return x_server_ ? x_server_->focus_process() : std::nullopt;
  }

  const std::vector<pid_t>& processes_showing_windows() override {
    return x_server_ ? x_server_->processes_showing_windows() : none_;
  }

  void take_news() override {
    if (x_server_) x_server_->take_news();
  }

 private:
  const FocusTeller tell_;
  const std::unique_ptr<KeyboardHolder> x_server_;
  const std::vector<pid_t> none_;
};

}  // namespace

std::unique_ptr<KeyboardHolder> keyboard_holder_told_by(FocusTeller tell,
                                                        std::unique_ptr<KeyboardHolder> x_server) {
  return std::make_unique<ToldKeyboardHolder>(std::move(tell), std::move(x_server));
}

}  // namespace glowdeck::platform
