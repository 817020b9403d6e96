// Composited or painted in software: by the engine's version and what the
// environment asks, with a log line that says which and why.
#include "platform/linux/webkit/page_painting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/page_addresses.h"

namespace glowdeck::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr WebKitVersion k250{2, 50, 6};
constexpr WebKitVersion k252{2, 52, 6};

struct Case {
  const char* name;
  WebKitVersion version;
  const char* glowdeck;  // GLOWDECK_COMPOSITING
  const char* webkit;    // WEBKIT_DISABLE_COMPOSITING_MODE
  PagePainting painting;
  const char* says;
};

TEST(PagePainting, ByVersionAndEnvironment) {
  const Case cases[] = {
      {"2.50 composites", k250, nullptr, nullptr, PagePainting::composited, "leaves translucent"},
      {"2.52 paints in software", k252, nullptr, nullptr, PagePainting::software,
       "only what changes"},
      {"a later major version too", {3, 0, 0}, nullptr, nullptr, PagePainting::software, ""},
      {"on composites 2.52", k252, "on", nullptr, PagePainting::composited, "GLOWDECK_COMPOSITING=on"},
      {"off on 2.50 says what it costs", k250, "off", nullptr, PagePainting::software, "trails"},
      {"WebKit's own switch wins", k252, "on", "1", PagePainting::software,
       "WEBKIT_DISABLE_COMPOSITING_MODE"},
      {"WebKit's switch at 0 is off", k250, nullptr, "0", PagePainting::composited, ""},
      {"an unknown value is said and not used", k252, "yes\n", nullptr, PagePainting::software,
       "GLOWDECK_COMPOSITING=yes? is neither on nor off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaintingChoice choice = choose_page_painting(c.version, c.glowdeck, c.webkit);
    EXPECT_EQ(choice.painting, c.painting);
    EXPECT_THAT(choice.log_line, HasSubstr(c.says));
    EXPECT_THAT(choice.log_line, HasSubstr("WebKitGTK " + std::to_string(c.version.major) + "."));
    EXPECT_THAT(choice.log_line, Not(HasSubstr("\n")));
  }
  EXPECT_THAT(choose_page_painting(k252, nullptr, "1").log_line, Not(HasSubstr("trails")));
}

TEST(PagePainting, TheAddressTellsThePage) {
  EXPECT_EQ(painted_page_uri("index.html", PagePainting::composited), page_uri("index.html"));
  EXPECT_EQ(painted_page_uri("index.html", PagePainting::software),
            page_uri("index.html") + "?compositing=off");
}

}  // namespace
}  // namespace glowdeck::platform
