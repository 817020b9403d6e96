// Which seat the input reader serves, from what logind says of the user's
// sessions. Pure, so that the choice is tested apart from logind.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace glowdeck {

struct SessionFacts {
  std::string id;
  std::string seat;  // empty: the session has none (ssh, a service)
  bool active = false;
};

struct SeatState {
  std::string seat;  // empty: the user has no session on a seat
  bool active = false;

  friend bool operator==(const SeatState&, const SeatState&) = default;
};

// The user's graphical ("display") session when it sits on a seat, else an
// active session on a seat, else any session on a seat: the one whose
// keyboards the user types on while the program runs.
SeatState choose_seat(std::span<const SessionFacts> sessions, std::string_view display_session);

}  // namespace glowdeck
