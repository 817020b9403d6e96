#include "windows/window_config.h"

#include "base/identity.h"

namespace glowdeck {

std::vector<WindowConfig> window_configuration() {
  WindowConfig overlay;
  overlay.label = std::string(kOverlayLabel);
  overlay.page = "index.html";
  overlay.title = std::string(kDisplayName);
  overlay.width = 1440;
  overlay.height = 900;
  overlay.visible = true;
  overlay.focus_on_create = false;
  overlay.decorations = false;
  overlay.transparent = true;
  overlay.shadow = false;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;

  WindowConfig settings;
  settings.label = std::string(kSettingsLabel);
  settings.page = "settings.html";
  settings.title = std::string(kDisplayName) + " \u2014 Settings";
  settings.width = 560;
  settings.height = 620;
  settings.centered = true;
  settings.visible = false;

  WindowConfig onboarding;
  onboarding.label = std::string(kOnboardingLabel);
  onboarding.page = "onboarding.html";
  onboarding.title = "Welcome to " + std::string(kDisplayName);
  onboarding.width = 480;
  onboarding.height = 760;
  onboarding.centered = true;
  onboarding.visible = false;
  onboarding.always_on_top = true;

  return {overlay, settings, onboarding};
}

}  // namespace glowdeck
