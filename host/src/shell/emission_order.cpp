#include "shell/emission_order.h"

namespace glowdeck {

namespace {

constexpr std::string_view kPointerEvent = "mouse-update";
// The pointer sample's button states follow its position.
constexpr std::string_view kButtonsStart = ",\"left\":";

std::string_view buttons_of(std::string_view payload) {
  const std::size_t at = payload.find(kButtonsStart);
  return at == std::string_view::npos ? std::string_view() : payload.substr(at);
}

}  // namespace

bool supersedes(std::string_view event, std::string_view older_event, std::string_view older,
                std::string_view newer) {
  if (event != kPointerEvent || older_event != kPointerEvent) return false;
  const std::string_view buttons = buttons_of(newer);
  return !buttons.empty() && buttons == buttons_of(older);
}

}  // namespace glowdeck
