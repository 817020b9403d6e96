#include "input_reader/seat_watch.h"

#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace glowdeck {

namespace {

// Where logind keeps its seats; sd_booted() would also be true in a
// container whose host runs systemd but no logind for it.
constexpr const char* kLogindSeats = "/run/systemd/seats";

std::string take_string(char* text) {
  std::string out = text != nullptr ? text : "";
  std::free(text);
  return out;
}

}  // namespace

Result<std::unique_ptr<SeatWatch>> SeatWatch::open(uid_t user) {
  using Out = Result<std::unique_ptr<SeatWatch>>;
  std::unique_ptr<SeatWatch> watch(new SeatWatch(user));
  if (::access(kLogindSeats, F_OK) != 0) return Out::success(std::move(watch));
  // A session's activity is written under sessions/ and seats/, the user's
  // sessions and display session under users/.
  static constexpr std::array<const char*, kMonitors> kCategories = {"seat", "session", "uid"};
  for (std::size_t i = 0; i < kMonitors; ++i) {
    const int r = sd_login_monitor_new(kCategories[i], &watch->monitors_[i]);
    if (r < 0) {
      return Out::failure(std::string("watching logind's ") + kCategories[i] +
                          "s: " + std::strerror(-r));
    }
  }
  return Out::success(std::move(watch));
}

SeatWatch::~SeatWatch() {
  for (sd_login_monitor* monitor : monitors_) {
    if (monitor != nullptr) sd_login_monitor_unref(monitor);
  }
}

int SeatWatch::fd(std::size_t i) const {
  return monitors_[i] != nullptr ? sd_login_monitor_get_fd(monitors_[i]) : -1;
}

short SeatWatch::events(std::size_t i) const {
  if (monitors_[i] == nullptr) return 0;
  const int events = sd_login_monitor_get_events(monitors_[i]);
  return static_cast<short>(events > 0 ? events : 0);
}

int SeatWatch::timeout_ms() const {
  std::uint64_t until_us = UINT64_MAX;  // CLOCK_MONOTONIC
  for (sd_login_monitor* monitor : monitors_) {
    std::uint64_t t = UINT64_MAX;
    if (monitor != nullptr && sd_login_monitor_get_timeout(monitor, &t) >= 0) {
      until_us = std::min(until_us, t);
    }
  }
  if (until_us == UINT64_MAX) return -1;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                               static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
  if (until_us <= now_us) return 0;
  const std::uint64_t wait_ms = (until_us - now_us + 999) / 1000;
  return wait_ms > INT32_MAX ? INT32_MAX : static_cast<int>(wait_ms);
}

SeatState SeatWatch::refresh() {
  for (sd_login_monitor* monitor : monitors_) {
    if (monitor != nullptr) sd_login_monitor_flush(monitor);
  }
  return read();
}

SeatState SeatWatch::read() const {
  if (!has_logind()) return {"seat0", true};

  // Online sessions: a closing one is left out.
  char** ids = nullptr;
  const int count = sd_uid_get_sessions(user_, 0, &ids);
  std::vector<SessionFacts> sessions;
  for (int i = 0; i < count && ids != nullptr && ids[i] != nullptr; ++i) {
    SessionFacts facts;
    facts.id = ids[i];
    char* seat = nullptr;
    if (sd_session_get_seat(ids[i], &seat) >= 0) facts.seat = take_string(seat);
    facts.active = sd_session_is_active(ids[i]) > 0;
    std::free(ids[i]);
    sessions.push_back(std::move(facts));
  }
  std::free(ids);

  char* display = nullptr;
  const std::string display_session =
      sd_uid_get_display(user_, &display) >= 0 ? take_string(display) : std::string();
  return choose_seat(sessions, display_session);
}

}  // namespace glowdeck
