#include "main/assembly.h"

#include "base/identity.h"

#include "commands/dispatcher.h"
#include "hotkeys/hotkeys.h"
#include "main/input_reader_command.h"
#include "main/setup.h"
#include "windows/window_config.h"
#include "windows/window_events.h"

namespace glowdeck {

AppConfig make_app_config() {
  AppConfig config;
  config.autostart.entry_name = std::string(kDisplayName);
  config.windows = window_configuration();
  return config;
}

Handlers make_handlers() {
  Handlers handlers;
  handlers.on_hotkey = on_hotkey;
  handlers.dispatch_command = dispatch_command;
  handlers.on_window_event = on_window_event;
  handlers.setup = run_setup;
  handlers.on_started_again = show_settings_window;
  handlers.on_input_reader_chosen = choose_input_reader;
  return handlers;
}

}  // namespace glowdeck
