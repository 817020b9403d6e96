// How WebKit puts the pages on screen: composited (every frame blended from
// layers, by the GPU or Mesa's software rasterizer), or painted in software,
// only the rectangles that changed. The overlay page builds its dim for the
// one in use, so the host tells it in the page's address.
#pragma once

#include <string>
#include <string_view>

namespace glowdeck::platform {

enum class PagePainting { composited, software };

struct PaintingChoice {
  PagePainting painting = PagePainting::composited;
  // One line for the log: the engine's version, the choice and why.
  std::string log_line;
};

struct WebKitVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned micro = 0;
};

// From WebKitGTK 2.52 a transparent view painted in software replaces its
// translucent pixels; before, each repaint was blended over the last one.
bool paints_transparent_views_in_software(WebKitVersion version);

// The choice for this engine and these environment variables (null when
// unset): GLOWDECK_COMPOSITING "on" or "off" overrides the version's
// default; WEBKIT_DISABLE_COMPOSITING_MODE, set to anything but "0", turns
// WebKit's compositing off whatever we ask.
PaintingChoice choose_page_painting(WebKitVersion version, const char* glowdeck_compositing,
                                    const char* webkit_disable_compositing);

// The choice for the running library and environment, made once.
const PaintingChoice& page_painting();

// The address of one of the program's pages, telling it how it is painted.
std::string painted_page_uri(std::string_view page, PagePainting painting);

}  // namespace glowdeck::platform
