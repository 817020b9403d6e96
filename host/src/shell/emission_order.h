// Which waiting host event a newer one makes stale, for every backend's
// emit queue.
#pragma once

#include <string_view>

namespace glowdeck {

// True when `newer`, queued right behind `older`, makes it stale: both are
// pointer samples with the same button states. The page draws only the
// latest position, and a press or a release is never dropped.
bool supersedes(std::string_view event, std::string_view older_event, std::string_view older,
                std::string_view newer);

}  // namespace glowdeck
