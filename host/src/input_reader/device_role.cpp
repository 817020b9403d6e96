#include "input_reader/device_role.h"

#include <libudev.h>

#include <array>
#include <cstring>
#include <utility>

#include "input_reader/reader_log.h"

namespace glowdeck {

std::optional<std::string_view> allowed_device_role(udev_device* device) {
  static constexpr std::array<std::pair<const char*, std::string_view>, 4> kRoles = {{
      {"ID_INPUT_KEYBOARD", "keyboard"},
      {"ID_INPUT_MOUSE", "mouse"},
      {"ID_INPUT_TOUCHPAD", "touchpad"},
      {"ID_INPUT_POINTINGSTICK", "pointing stick"},
  }};
  for (const auto& [property, role] : kRoles) {
    const char* value = udev_device_get_property_value(device, property);
    if (value != nullptr && std::strcmp(value, "1") == 0) return role;
  }
  return std::nullopt;
}

std::string device_display_name(udev_device* device) {
  udev_device* input = udev_device_get_parent_with_subsystem_devtype(device, "input", nullptr);
  const char* name = input != nullptr ? udev_device_get_sysattr_value(input, "name") : nullptr;
  if (name == nullptr) name = udev_device_get_sysname(device);
  return printable_text(name != nullptr ? name : "?");
}

}  // namespace glowdeck
