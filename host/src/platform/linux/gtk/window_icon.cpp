// The compiled-in window icon and icon conversions.
#include "platform/linux/gtk/window_icon.h"

#include <cstring>
#include <string>

#include "platform/linux/glib/glib_util.h"
#include "platform/linux/webkit/page_assets.h"

namespace glowdeck::platform {

GdkPixbuf* load_window_icon_pixbuf() {
  GBytesPtr bytes(lookup_resource(std::string(kWindowIconResource)));
  if (!bytes) return nullptr;
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr);
  if (!pixbuf) return nullptr;
  if (gdk_pixbuf_get_has_alpha(pixbuf)) return pixbuf;
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  return with_alpha;
}

std::optional<Icon> icon_from_pixbuf(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || !gdk_pixbuf_get_has_alpha(pixbuf) ||
      gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    return std::nullopt;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto row_bytes = static_cast<std::size_t>(width) * 4;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  Icon icon;
  icon.width = static_cast<std::uint32_t>(width);
  icon.height = static_cast<std::uint32_t>(height);
  icon.rgba.resize(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(icon.rgba.data() + row_bytes * static_cast<std::size_t>(y),
                pixels + stride * static_cast<std::size_t>(y), row_bytes);
  }
  return icon;
}

Result<GdkPixbuf*> pixbuf_from_icon(const Icon& icon) {
  const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
      icon.rgba.size() != expected) {
    return Result<GdkPixbuf*>::failure("the icon is not a " + std::to_string(icon.width) + " x " +
                                       std::to_string(icon.height) + " RGBA image");
  }
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  if (!pixbuf) return Result<GdkPixbuf*>::failure("cannot make an image of the icon");
  return Result<GdkPixbuf*>::success(pixbuf);
}

}  // namespace glowdeck::platform
