// How WebKit puts the pages on screen, chosen once per run.
#include "platform/linux/webkit/page_painting.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>

#include "shell/page_addresses.h"

namespace glowdeck::platform {

namespace {

std::string version_text(WebKitVersion v) {
  return "WebKitGTK " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.micro);
}

constexpr const char* kSoftwareLine =
    ": pages painted without compositing, only what changes";
constexpr const char* kCompositedLine = ": pages composited";
constexpr const char* kOldSoftwareFault =
    "; this version blends each repaint of a transparent view over the last, so the dim "
    "darkens and moving things leave trails";

// What the user set, fit for a log line: printable and short.
std::string shown_value(std::string_view value) {
  std::string out;
  for (const char c : value.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

}  // namespace

bool paints_transparent_views_in_software(WebKitVersion version) {
  return version.major > 2 || (version.major == 2 && version.minor >= 52);
}

PaintingChoice choose_page_painting(WebKitVersion version, const char* glowdeck_compositing,
                                    const char* webkit_disable_compositing) {
  const std::string engine = version_text(version);
  const bool software_is_sound = paints_transparent_views_in_software(version);
  const auto software = [&](std::string why) {
    std::string line = engine + kSoftwareLine + why;
    if (!software_is_sound) line += kOldSoftwareFault;
    return PaintingChoice{PagePainting::software, std::move(line)};
  };
  const auto composited = [&](std::string why) {
    return PaintingChoice{PagePainting::composited, engine + kCompositedLine + why};
  };

  if (webkit_disable_compositing && std::strcmp(webkit_disable_compositing, "0") != 0) {
    return software(", as WEBKIT_DISABLE_COMPOSITING_MODE asks");
  }
  std::string unread;
  if (glowdeck_compositing) {
    const std::string_view asked = glowdeck_compositing;
    if (asked == "on") return composited(", as GLOWDECK_COMPOSITING=on asks");
    if (asked == "off") return software(", as GLOWDECK_COMPOSITING=off asks");
    unread = " (GLOWDECK_COMPOSITING=" + shown_value(asked) +
             " is neither on nor off, so it is not used)";
  }
  if (software_is_sound) {
    return software(unread.empty() ? " (GLOWDECK_COMPOSITING=on composites them)" : unread);
  }
  return composited(unread.empty()
                        ? " (without compositing this version leaves translucent pixels behind)"
                        : unread);
}

const PaintingChoice& page_painting() {
  static const PaintingChoice choice = choose_page_painting(
      {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()},
      std::getenv("GLOWDECK_COMPOSITING"), std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"));
  return choice;
}

std::string painted_page_uri(std::string_view page, PagePainting painting) {
  std::string uri = page_uri(page);
  if (painting == PagePainting::software) uri += "?compositing=off";
  return uri;
}

}  // namespace glowdeck::platform
