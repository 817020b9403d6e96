// One host event as a packet on a page's channel: the event name, a NUL,
// then the payload JSON. Shared by the host and the web extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace glowdeck::platform {

// Replaces `out` with the packet; `out` keeps its capacity across calls.
inline void encode_channel_packet(std::string& out, std::string_view event,
                                  std::string_view payload) {
  out.assign(event);
  out.push_back('\0');
  out.append(payload);
}

// Event and payload of a packet; none when it has no NUL or no event name.
inline std::optional<std::pair<std::string_view, std::string_view>> decode_channel_packet(
    std::string_view packet) {
  const std::size_t nul = packet.find('\0');
  if (nul == std::string_view::npos || nul == 0) return std::nullopt;
  return std::pair{packet.substr(0, nul), packet.substr(nul + 1)};
}

}  // namespace glowdeck::platform
