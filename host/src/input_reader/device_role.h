// Which input devices the reader may open: keyboards and pointing devices,
// told by the properties udev's input_id gave them. Everything else (power
// buttons, joysticks, tablets, touchscreens, cameras' buttons) is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct udev_device;

namespace glowdeck {

// "keyboard", "mouse", "touchpad" or "pointing stick"; none for a device
// the reader must not open.
std::optional<std::string_view> allowed_device_role(udev_device* device);

// The device's own name (its input parent's "name"), printable; else its
// sysfs name.
std::string device_display_name(udev_device* device);

}  // namespace glowdeck
