// Assembly of the application on the shell: window configuration, the
// program's handlers, and the call that builds and runs the event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.h"
#include "shell/shell.h"

namespace glowdeck {

struct WindowConfig {
  std::string label;
  std::string page;  // path inside the page tree, e.g. "index.html"
  std::string title;
  double width = 0;  // logical pixels
  double height = 0;
  bool centered = false;
  bool visible = true;
  bool focus_on_create = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = false;
};

struct AutostartSettings {
  std::string entry_name;  // the display name
  // Empty: the running executable.
  std::string program;
};

// The outcome of one page command: a JSON result or an error text.
using CommandResult = Result<nlohmann::json>;

struct Handlers {
  // Called for every press and release of a registered hotkey, on any thread.
  std::function<void(Shell&, const Hotkey&, HotkeyState)> on_hotkey;
  // Page commands; nullopt means "not handled" and the shell answers the page
  // with an error of its own.
  std::function<std::optional<CommandResult>(Shell&, std::string_view name,
                                              const nlohmann::json& args)>
      dispatch_command;
  std::function<void(Shell&, const WindowHandle&, WindowEvent&)>
      on_window_event;
  // Called once on the UI thread after the windows exist. A failure ends the
  // start-up with a fatal report carrying its text.
  std::function<Status(Shell&)> setup;
  // Called on the UI thread when the program is started again in the same
  // session: that start ends at once and leaves the request to this one.
  std::function<void(Shell&)> on_started_again;
  // Called on the UI thread when the user chose, in the notice of what the
  // desktop lacks, to switch the input reader on.
  std::function<void(Shell&)> on_input_reader_chosen;
};

struct AppConfig {
  std::vector<WindowConfig> windows;  // created in this order
  AutostartSettings autostart;
};

// Builds the application and runs its event loop on the calling thread.
// Returns the exit code requested through `Shell::request_exit`, or a failure
// when the application could not be built or its setup step failed.
Result<int> run_application(const AppConfig& config, Handlers handlers);

}  // namespace glowdeck
