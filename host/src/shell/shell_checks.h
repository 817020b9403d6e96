// The checks every backend makes before it acts, so that each one refuses
// the same bad input with the same text.
#pragma once

#include <string_view>
#include <vector>

#include "shell/application.h"
#include "shell/result.h"

namespace glowdeck {

// An event name of short words and a payload that is JSON text.
Status check_emission(std::string_view event, std::string_view payload_json);

// Every window has a label of its own and a page.
Status check_window_configs(const std::vector<WindowConfig>& windows);

}  // namespace glowdeck
