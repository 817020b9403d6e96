// What the user's desktop lacks for the overlay, said once: in the log and
// in one desktop notification. A desktop without a compositing manager, a
// tray or an X11 session must never leave the user stuck without knowing it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/desktop/desktop.h"

namespace glowdeck::platform {

struct DesktopGaps {
  bool no_compositor = false;  // the overlay stays unmapped until one runs
  bool no_tray = false;        // no StatusNotifierItem host and no XEmbed tray
  // What the desktop itself cannot give, a paragraph each.
  std::vector<std::string> desktop;
};

// Log lines (without the prefix).
inline constexpr std::string_view kNoCompositorLine =
    "no compositing manager is running: the overlay stays hidden until one starts";
inline constexpr std::string_view kNoTrayLine =
    "no system tray found: F5 hides or shows the overlay, F6 opens the settings; "
    "end the program with SIGTERM (pkill -x vexa-glowdeck) or by logging out";

// The notification's text: one paragraph per gap; empty when nothing lacks.
std::string desktop_gaps_text(const DesktopGaps& gaps);

// On the UI thread after the setup step. Logs the desktop's lines at once;
// after a few seconds (a panel started with the session may come up after
// us) looks for a tray, logs its line, and sends one notification naming
// every gap still there, `composited` telling whether a compositing manager
// runs. Without a notification service the log says it all. With
// `choose_input_reader`, a notification that names a gap also says that the
// input reader would show the keys of every application, and offers to
// switch it on: pressed, it is called (on the UI thread).
void report_desktop_gaps(std::function<bool()> composited, DesktopLimits limits,
                         std::function<void()> choose_input_reader = {});

inline constexpr std::string_view kInputReaderOffer =
    "Keys typed into GTK 4 and Chromium windows do not show here. The input reader can show the "
    "keys of every application (and on Plasma the clicks); it reads the keyboards and mice with "
    "an administrator's password, asked at each start. \"vexa-glowdeck --input-reader=off\" "
    "switches it off again.";
inline constexpr std::string_view kInputReaderOfferLabel = "Switch the input reader on";

}  // namespace glowdeck::platform
