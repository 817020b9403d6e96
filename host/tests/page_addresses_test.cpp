#include <gtest/gtest.h>

#include <utility>

#include "shell/page_addresses.h"

namespace glowdeck {
namespace {

TEST(PageAddresses, MimeTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html"},
      {"src/main/overlay.js", "text/javascript"},
      {"src/main/OVERLAY.JS", "text/javascript"},
      {"x.mjs", "text/javascript"},
      {"src/main/overlay.css", "text/css"},
      {"a.png", "image/png"},
      {"a.svg", "image/svg+xml"},
      {"a.json", "application/json"},
      {"README", "application/octet-stream"},
      {"dir.v2/README", "application/octet-stream"},
      {"a.exe", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(PageAddresses, OriginOfOurPages) {
  EXPECT_EQ(page_uri("settings.html"), "glowdeck://app/settings.html");
  EXPECT_TRUE(is_page_origin_uri("glowdeck://app/index.html"));
  EXPECT_TRUE(is_page_origin_uri("glowdeck://app/onboarding.html?x#y"));
  EXPECT_FALSE(is_page_origin_uri("glowdeck://app"));
  EXPECT_FALSE(is_page_origin_uri("glowdeck://app.example.com/index.html"));
  EXPECT_FALSE(is_page_origin_uri("glowdeck://apps/index.html"));
  EXPECT_FALSE(is_page_origin_uri("https://app/index.html"));
  EXPECT_FALSE(is_page_origin_uri("about:blank"));
  EXPECT_FALSE(is_page_origin_uri(""));
}

TEST(PageAddresses, AViewGoesOnlyToOurOwnPages) {
  // Everything a dropped link, a redirect or a page script could offer.
  const std::pair<const char*, bool> cases[] = {
      {"glowdeck://app/onboarding.html", true},
      {"glowdeck://app/settings.html#misc", true},
      {"javascript:window.glowdeck.invoke('autostart_set',{enabled:true})", false},
      {"https://example.com/", false},
      {"file:///tmp/a.html", false},
      {"data:text/html,<p>x", false},
      {"about:blank", false},
      {"blob:glowdeck://app/1234", false},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", false},
      {"glowdeck://evil/index.html", false},
      {"", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(is_page_origin_uri(uri), allowed) << uri;
}

}  // namespace
}  // namespace glowdeck
