// The page tree compiled into the executable: resource paths for request
// paths, MIME types by extension, and the bytes themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <glib.h>

namespace glowdeck::gtk {

inline constexpr std::string_view kPagesPrefix = "/com/vexa/glowdeck/pages";
inline constexpr std::string_view kWindowIconResource =
    "/com/vexa/glowdeck/icons/window-icon-32.png";

// The scheme and host under which the pages are served: one origin.
inline constexpr std::string_view kPageScheme = "glowdeck";
inline constexpr std::string_view kPageOrigin = "glowdeck://app";

// "glowdeck://app/<page>" for a page path such as "index.html".
std::string page_uri(std::string_view page);

// True when `uri` lies inside our origin (scheme, host and a path).
bool is_page_origin_uri(std::string_view uri);

// True when a web view can show `uri` itself: our pages and the schemes the
// engine loads (http, https, file, data, about, blob). Any other address
// (another program's scheme) would end in an error page.
bool view_can_show(std::string_view uri);

// The resource path for a request path ("/index.html", percent-encoded), or
// none for a path that tries to leave the page tree or is malformed.
std::optional<std::string> page_resource_path(std::string_view request_path);

// MIME type by file extension (case-insensitive); "application/octet-stream"
// when unknown.
std::string_view mime_type_for(std::string_view path);

// The bytes of a compiled-in resource, or null when there is none.
GBytes* lookup_resource(const std::string& resource_path);

}  // namespace glowdeck::gtk
