// The compiled-in 32 x 32 window icon, and conversions between the shell's
// raw RGBA icons and GdkPixbufs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>

#include "shell/shell.h"

namespace glowdeck::platform {

// Decodes the compiled-in window icon; null when it is missing or broken.
GdkPixbuf* load_window_icon_pixbuf();

// Raw RGBA, 4 bytes a pixel without row padding; none for an unusable pixbuf.
std::optional<Icon> icon_from_pixbuf(GdkPixbuf* pixbuf);

// A new pixbuf holding a copy of `icon`; fails for inconsistent dimensions.
Result<GdkPixbuf*> pixbuf_from_icon(const Icon& icon);

}  // namespace glowdeck::platform
