#include "platform/linux/xkb/default_keymap_keys.h"

#include <xkbcommon/xkbcommon.h>

#include "platform/linux/xkb/xkb_virtual_keys.h"

namespace glowdeck::platform {

namespace {

constexpr std::uint32_t kEvdevOffset = 8;

}  // namespace

Result<VirtualKeysByKeycode> default_keymap_virtual_keys() {
  using Outcome = Result<VirtualKeysByKeycode>;
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context == nullptr) return Outcome::failure("no XKB context");
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  xkb_context_unref(context);
  if (keymap == nullptr) return Outcome::failure("no XKB keymap");
  VirtualKeysByKeycode table{};
  for (xkb_keycode_t keycode = xkb_keymap_min_keycode(keymap);
       keycode <= xkb_keymap_max_keycode(keymap) && keycode < table.size(); ++keycode) {
    if (const char* name = xkb_keymap_key_get_name(keymap, keycode)) {
      if (const auto vk = virtual_key_from_xkb_name(name)) table[keycode] = *vk;
    }
  }
  xkb_keymap_unref(keymap);
  return Outcome::success(table);
}

std::optional<std::uint8_t> virtual_key_of_linux_key(std::uint16_t code,
                                                     const VirtualKeysByKeycode& table) {
  const std::uint32_t keycode = std::uint32_t{code} + kEvdevOffset;
  if (keycode >= table.size() || table[keycode] == 0) return std::nullopt;
  return table[keycode];
}

}  // namespace glowdeck::platform
