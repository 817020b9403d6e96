// Where the pages live and how their requests are read: the one origin they
// share, the addresses a view may go to, request paths and content types.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glowdeck {

// The scheme and host under which the pages are served: one origin.
inline constexpr std::string_view kPageScheme = "glowdeck";
inline constexpr std::string_view kPageOrigin = "glowdeck://app";

// "glowdeck://app/<page>" for a page path such as "index.html".
std::string page_uri(std::string_view page);

// True when `uri` lies inside our origin (scheme, host and a path): the only
// addresses a view of ours goes to.
bool is_page_origin_uri(std::string_view uri);

// The path inside the page tree for a request path ("/index.html",
// percent-encoded), or none for a path that tries to leave the page tree or
// is malformed.
std::optional<std::string> page_request_path(std::string_view request_path);

// MIME type by file extension (case-insensitive); "application/octet-stream"
// when unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace glowdeck
