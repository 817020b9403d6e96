#include "main/setup.h"

#include "commands/app_data.h"
#include "commands/input_reader_switch.h"
#include "hotkeys/hotkeys.h"
#include "input/keyboard_sampler.h"
#include "input/pointer_sampler.h"
#include "tray/tray.h"
#include "windows/placement.h"
#include "windows/welcome.h"
#include "windows/window_config.h"

namespace glowdeck {

Status run_setup(Shell& shell) {
  const auto roaming_dir = shell.roaming_data_dir();
  const auto app_dir = determine_app_dir(roaming_dir, shell.temp_dir());
  (void)create_app_dir(app_dir);  // a missing directory only means "not onboarded"
  shell.set_app_dir(app_dir);
  if (input_reader_switched_on(app_dir)) shell.use_input_reader();

  const auto overlay = shell.window(kOverlayLabel);
  if (!overlay) {
    return Status::failure("the main window declared in the window configuration must exist");
  }
  place_overlay(shell, *overlay);
  (void)shell.set_always_on_top(*overlay, true);  // configured on top already
  if (auto s = shell.set_ignore_mouse(*overlay, true); !s) return s;
  if (auto s = register_hotkeys(shell); !s) return s;
  open_welcome_if_first_run(shell, app_dir);
  if (auto s = build_tray(shell); !s) return s;
  if (auto s = spawn_pointer_sampler(shell, *overlay); !s) return s;
  if (auto s = spawn_keyboard_sampler(shell, *overlay); !s) return s;
  return Status::success();
}

}  // namespace glowdeck
