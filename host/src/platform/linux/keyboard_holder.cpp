#include "platform/linux/keyboard_holder.h"

#include "platform/linux/gnome/gnome_shell_link.h"
#include "platform/linux/kde/kwin_pointer.h"
#include "platform/linux/session.h"
#include "platform/linux/sway/sway_ipc.h"
#include "platform/linux/x11/keyboard_holder_x11.h"

namespace glowdeck::platform {

namespace {

class DesktopKeyboardHolder final : public KeyboardHolder {
 public:
  explicit DesktopKeyboardHolder(std::unique_ptr<KeyboardHolder> x11) : x11_(std::move(x11)) {}

  std::optional<pid_t> focus_process() override {
    const Session& session = current_session();
    // NOTE: under a Wayland compositor the X focus is only Xwayland's; the
    // compositor itself tells which window, native or not, has the keyboard.
    if (session.kwin_pointer()) return kwin_active_window_pid();
    // Without the extension Xwayland's focus is all there is to go by.
    if (session.gnome() && gnome_reports_focus()) return gnome_focused_pid();
    if (session.native_wayland()) return sway_focused_pid();
    return x11_ ? x11_->focus_process() : std::nullopt;
  }

  const std::vector<pid_t>& processes_showing_windows() override {
    return x11_ ? x11_->processes_showing_windows() : none_;
  }

  void take_news() override {
    if (x11_) x11_->take_news();
  }

 private:
  const std::unique_ptr<KeyboardHolder> x11_;
  const std::vector<pid_t> none_;
};

}  // namespace

std::unique_ptr<KeyboardHolder> open_keyboard_holder() {
  return std::make_unique<DesktopKeyboardHolder>(open_x11_keyboard_holder());
}

}  // namespace glowdeck::platform
