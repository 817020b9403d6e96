// The user's seat and whether their session on it is active, read from
// logind through sd-login (files under /run/systemd, no bus), and watched
// for changes. Without logind (no /run/systemd/seats, a minimal system
// under seatd) the seat is seat0, always active.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>

#include "input_reader/seat_choice.h"
#include "shell/result.h"

struct sd_login_monitor;

namespace glowdeck {

class SeatWatch {
 public:
  static Result<std::unique_ptr<SeatWatch>> open(uid_t user);
  ~SeatWatch();
  SeatWatch(const SeatWatch&) = delete;
  SeatWatch& operator=(const SeatWatch&) = delete;

  // What is watched: logind's seats, sessions and users, one monitor each,
  // since a monitor of every category also needs machined's folder.
  static constexpr std::size_t kMonitors = 3;

  bool has_logind() const { return monitors_[0] != nullptr; }
  // Monitor `i`'s descriptor to poll and its events; -1 without logind.
  int fd(std::size_t i) const;
  short events(std::size_t i) const;
  // The poll timeout sd-login asks for, in milliseconds; -1 for none.
  int timeout_ms() const;
  // After a descriptor was readable: takes the changes and reads anew.
  SeatState refresh();
  SeatState read() const;

 private:
  explicit SeatWatch(uid_t user) : user_(user) {}
  uid_t user_;
  std::array<sd_login_monitor*, kMonitors> monitors_{};
};

}  // namespace glowdeck
