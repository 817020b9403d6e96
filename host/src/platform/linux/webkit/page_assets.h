// The page tree compiled into the executable as a GResource: the resource
// path of a page request and the bytes themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

#include "shell/page_addresses.h"

namespace glowdeck::platform {

inline constexpr std::string_view kPagesPrefix = "/com/vexa/glowdeck/pages";
inline constexpr std::string_view kWindowIconResource =
    "/com/vexa/glowdeck/icons/window-icon-32.png";

// The resource path for a request path, or none (see page_request_path).
std::optional<std::string> page_resource_path(std::string_view request_path);

// The bytes of a compiled-in resource, or null when there is none.
GBytes* lookup_resource(const std::string& resource_path);

}  // namespace glowdeck::platform
