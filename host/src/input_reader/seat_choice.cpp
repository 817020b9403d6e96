#include "input_reader/seat_choice.h"

namespace glowdeck {

SeatState choose_seat(std::span<const SessionFacts> sessions, std::string_view display_session) {
  for (const SessionFacts& s : sessions) {
    if (s.id == display_session && !s.seat.empty()) return {s.seat, s.active};
  }
  for (const SessionFacts& s : sessions) {
    if (s.active && !s.seat.empty()) return {s.seat, true};
  }
  for (const SessionFacts& s : sessions) {
    if (!s.seat.empty()) return {s.seat, false};
  }
  return {};
}

}  // namespace glowdeck
