#include "shell/shell_checks.h"

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.h"

namespace glowdeck {

Status check_emission(std::string_view event, std::string_view payload_json) {
  if (!is_valid_event_name(event)) {
    return Status::failure("emit: \"" + std::string(event) + "\" is not a valid event name");
  }
  if (!nlohmann::json::accept(payload_json)) {
    return Status::failure("emit " + std::string(event) + ": the payload is not valid JSON");
  }
  return Status::success();
}

Status check_window_configs(const std::vector<WindowConfig>& windows) {
  std::set<std::string, std::less<>> labels;
  for (const WindowConfig& config : windows) {
    if (config.label.empty()) return Status::failure("a window needs a label");
    if (!labels.insert(config.label).second) {
      return Status::failure("two windows are labelled \"" + config.label + "\"");
    }
    if (config.page.empty()) {
      return Status::failure("the window \"" + config.label + "\" has no page");
    }
  }
  return Status::success();
}

}  // namespace glowdeck
