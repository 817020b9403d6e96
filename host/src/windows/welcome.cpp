#include "windows/welcome.h"

#include "commands/app_data.h"
#include "windows/window_config.h"

namespace glowdeck {

void open_welcome_if_first_run(Shell& shell, const std::filesystem::path& app_dir) {
  if (is_onboarded(app_dir)) return;
  const auto onboarding = shell.window(kOnboardingLabel);
  if (!onboarding) return;
  // A welcome that cannot be shown simply does not appear in this run.
  (void)shell.show(*onboarding);
  (void)shell.focus(*onboarding);
}

}  // namespace glowdeck
