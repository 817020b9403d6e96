#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/linux/glib/glib_util.h"
#include "platform/linux/gtk/window_icon.h"
#include "platform/linux/webkit/page_assets.h"
#include "shell/bridge_protocol.h"

namespace glowdeck::platform {
namespace {

TEST(PageAssets, RequestPathsMapIntoThePageTreeOnly) {
  const std::string p(kPagesPrefix);
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/index.html", p + "/index.html"},
      {"/src/main/overlay.js", p + "/src/main/overlay.js"},
      {"/sub%20dir/a%20b.css", p + "/sub dir/a b.css"},
      {"/%41.html", p + "/A.html"},
      {"/../icons/window-icon-32.png", std::nullopt},
      {"/src/../index.html", std::nullopt},
      {"/%2e%2e/icons/window-icon-32.png", std::nullopt},
      {"/./index.html", std::nullopt},
      {"//index.html", std::nullopt},
      {"/src/main/", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"index.html", std::nullopt},
      {"/a\\..\\b", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/bad%zzescape", std::nullopt},
      {"/cut%2", std::nullopt},
  };
  for (const auto& [request, expected] : cases) {
    EXPECT_EQ(page_resource_path(request), expected) << request;
  }
}

TEST(PageAssets, EveryPageOfTheWindowsIsCompiledIn) {
  for (const char* page : {"/index.html", "/settings.html", "/onboarding.html"}) {
    GBytesPtr bytes(lookup_resource(*page_resource_path(page)));
    EXPECT_TRUE(bytes && g_bytes_get_size(bytes.get()) > 0) << page;
  }
  EXPECT_EQ(lookup_resource(std::string(kPagesPrefix) + "/missing.html"), nullptr);
}

TEST(PageAssets, TheBridgeScriptIsCarriedAndDefinesTheDeliveryFunction) {
  GBytesPtr bytes(
      lookup_resource(std::string(kPagesPrefix) + "/" + std::string(kBridgeScriptPath)));
  ASSERT_TRUE(bytes);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view text(data, size);
  EXPECT_NE(text.find("\"" + std::string(kDeliverFunction) + "\""), std::string_view::npos);
}

TEST(WindowIcon, IsThe32PixelImageAsRawRgba) {
  GObjectPtr<GdkPixbuf> pixbuf(load_window_icon_pixbuf());
  ASSERT_TRUE(pixbuf);
  const auto icon = icon_from_pixbuf(pixbuf.get());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  ASSERT_EQ(icon->rgba.size(), 4096u);
  bool opaque_pixel = false;
  for (std::size_t i = 3; i < icon->rgba.size(); i += 4) opaque_pixel |= icon->rgba[i] == 255;
  EXPECT_TRUE(opaque_pixel);

  // Back to a pixbuf (the tray icon's path) without changing a byte.
  auto again = pixbuf_from_icon(*icon);
  ASSERT_TRUE(again);
  GObjectPtr<GdkPixbuf> copy(again.value());
  EXPECT_EQ(icon_from_pixbuf(copy.get())->rgba, icon->rgba);
}

TEST(WindowIcon, InconsistentImagesAreRefused) {
  Icon short_data{32, 32, std::vector<std::uint8_t>(100)};
  Icon empty{0, 0, {}};
  EXPECT_FALSE(pixbuf_from_icon(short_data));
  EXPECT_FALSE(pixbuf_from_icon(empty));
}

}  // namespace
}  // namespace glowdeck::platform
