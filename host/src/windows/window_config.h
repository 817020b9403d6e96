// The three windows, in creation order.
#pragma once

#include <vector>

#include "shell/application.h"

namespace glowdeck {

inline constexpr std::string_view kOverlayLabel = "main";
inline constexpr std::string_view kSettingsLabel = "settings";
inline constexpr std::string_view kOnboardingLabel = "onboarding";

std::vector<WindowConfig> window_configuration();

}  // namespace glowdeck
