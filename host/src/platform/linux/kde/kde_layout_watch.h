// The active keyboard layout as KDE's keyboard layout service (KWin's
// org.kde.keyboard) tells it, followed for the run on the UI thread.
#pragma once

namespace glowdeck::platform {

// Asks once and then follows `layoutChanged`; a desktop without the service
// leaves the first layout active.
void watch_kde_keyboard_layout();

}  // namespace glowdeck::platform
