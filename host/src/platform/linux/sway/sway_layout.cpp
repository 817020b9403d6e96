#include "platform/linux/sway/sway_layout.h"

#include <nlohmann/json.hpp>

namespace glowdeck::platform {

namespace {

std::optional<std::uint32_t> keyboard_layout(const nlohmann::json& input) {
  if (!input.is_object() || input.value("type", "") != "keyboard") return std::nullopt;
  const auto index = input.find("xkb_active_layout_index");
  if (index == input.end() || !index->is_number_unsigned()) return std::nullopt;
  const auto value = index->get<std::uint64_t>();
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> sway_active_layout_of_inputs(std::string_view reply) {
  const auto inputs = nlohmann::json::parse(reply, nullptr, false);
  if (!inputs.is_array()) return std::nullopt;
  for (const auto& input : inputs) {
    if (const auto layout = keyboard_layout(input)) return layout;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> sway_active_layout_of_event(std::string_view event) {
  const auto parsed = nlohmann::json::parse(event, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  const std::string change = parsed.value("change", "");
  if (change != "xkb_layout" && change != "xkb_keymap") return std::nullopt;
  const auto input = parsed.find("input");
  if (input == parsed.end()) return std::nullopt;
  return keyboard_layout(*input);
}

}  // namespace glowdeck::platform
