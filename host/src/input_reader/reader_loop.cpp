#include "input_reader/reader_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "input_reader/libinput_seat.h"
#include "input_reader/reader_log.h"
#include "input_reader/record_output.h"
#include "input_reader/seat_watch.h"

namespace glowdeck {

namespace {

struct Reader {
  uid_t user = 0;
  std::unique_ptr<SeatWatch> watch;
  std::unique_ptr<LibinputSeat> seat;
  SeatState state;
  bool locked = false;   // as the program last said
  std::string reported;  // the last state logged
  RecordOutput output{STDOUT_FILENO};
  std::vector<InputRecord> records;
};

std::string pause_reason(const Reader& r) {
  const std::string user = "user " + std::to_string(r.user);
  if (r.state.seat.empty()) return user + " has no session on a seat";
  if (!r.state.active) return user + "'s session on " + r.state.seat + " is not active";
  if (r.locked) return "the program says the session is locked";
  return {};
}

// Brings libinput in line with the seat's state: open while the user's
// session is active and unlocked, suspended otherwise, and opened anew on
// another seat.
Status reconcile(Reader& r) {
  const std::string reason = pause_reason(r);
  if (r.seat && r.seat->seat() != r.state.seat) {
    r.seat->suspend(r.records);
    r.seat.reset();
  }
  if (reason.empty()) {
    if (!r.seat) {
      auto opened = LibinputSeat::open(r.state.seat);
      if (!opened) return Status::failure(opened.error());
      r.seat = std::move(opened).value();
      r.seat->drain(r.records);
    } else if (r.seat->suspended()) {
      if (Status resumed = r.seat->resume(); !resumed) return resumed;
    }
  } else if (r.seat) {
    r.seat->suspend(r.records);
  }

  const std::string report = reason.empty() ? "reading " + r.state.seat : "paused: " + reason;
  if (report != r.reported) {
    r.reported = report;
    if (!reason.empty()) {
      log_reader(report);
    } else if (r.seat->devices() == 0) {
      log_reader(report + ": no keyboard or pointing device on it yet");
    } else {
      log_reader(report + ": " + std::to_string(r.seat->devices()) + " device(s) open");
    }
  }
  return Status::success();
}

int blocked_signals_fd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

enum class Step { go_on, stop };

// Reads the program's command bytes; stops at the end of stdin.
Step read_commands(Reader& r) {
  unsigned char bytes[256];
  const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Step::go_on;
  if (n <= 0) {
    log_reader(n == 0 ? "the program closed its end of stdin; stopping"
                      : std::string("stdin failed (") + std::strerror(errno) + "); stopping");
    return Step::stop;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (bytes[i] == 'p') {
      r.locked = true;
    } else if (bytes[i] == 'r') {
      r.locked = false;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "ignored the command byte 0x%02x", bytes[i]);
      log_reader(text);
    }
  }
  return Step::go_on;
}

}  // namespace

ReaderExit run_reader(uid_t user) {
  ::signal(SIGPIPE, SIG_IGN);  // a closed pipe is EPIPE, seen where it is written
  const int signal_fd = blocked_signals_fd();
  if (signal_fd < 0) {
    log_reader(std::string("signalfd: ") + std::strerror(errno));
    return ReaderExit::failed;
  }
  const int out_flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (out_flags < 0 || ::fcntl(STDOUT_FILENO, F_SETFL, out_flags | O_NONBLOCK) < 0) {
    log_reader(std::string("stdout: ") + std::strerror(errno));
    return ReaderExit::failed;
  }

  Reader r;
  r.user = user;
  auto watch = SeatWatch::open(user);
  if (!watch) {
    log_reader(watch.error());
    return ReaderExit::failed;
  }
  r.watch = std::move(watch).value();
  if (r.watch->has_logind()) {
    log_reader("following the sessions of user " + std::to_string(user) + " through logind");
  } else {
    log_reader("no logind (no /run/systemd/seats): seat0, always active");
  }
  r.state = r.watch->read();
  if (Status s = reconcile(r); !s) {
    log_reader(s.error());
    return ReaderExit::failed;
  }

  for (;;) {
    for (const InputRecord& record : r.records) r.output.add(record);
    r.records.clear();
    switch (r.output.flush()) {
      case OutputState::flowing:
      case OutputState::waiting:
        break;
      case OutputState::gone:
        log_reader("the program closed the pipe; stopping");
        return ReaderExit::program_gone;
      case OutputState::overflowing:
        log_reader("the program has stopped reading the pipe; stopping");
        return ReaderExit::not_read;
      case OutputState::failed:
        log_reader("writing the pipe failed: " + r.output.error());
        return ReaderExit::failed;
    }

    enum { kSignals, kStdin, kStdout, kSeat, kWatch, kCount = kWatch + SeatWatch::kMonitors };
    pollfd fds[kCount] = {};
    fds[kSignals] = {signal_fd, POLLIN, 0};
    fds[kStdin] = {STDIN_FILENO, POLLIN, 0};
    // POLLERR comes without asking once the program's end is closed.
    fds[kStdout] = {STDOUT_FILENO, static_cast<short>(r.output.pending() ? POLLOUT : 0), 0};
    for (std::size_t i = 0; i < SeatWatch::kMonitors; ++i) {
      fds[kWatch + i] = {r.watch->fd(i), r.watch->events(i), 0};
    }
    LibinputSeat* const polled = r.seat && !r.seat->suspended() ? r.seat.get() : nullptr;
    fds[kSeat] = {polled != nullptr ? polled->fd() : -1, POLLIN, 0};

    if (::poll(fds, kCount, r.watch->timeout_ms()) < 0) {
      if (errno == EINTR) continue;
      log_reader(std::string("poll: ") + std::strerror(errno));
      return ReaderExit::failed;
    }
    for (const pollfd& p : fds) {
      if (p.fd >= 0 && (p.revents & POLLNVAL) != 0) {
        log_reader("a descriptor of the reader's was closed under it");
        return ReaderExit::failed;
      }
    }

    if (fds[kSignals].revents != 0) {
      signalfd_siginfo info{};
      const bool got = ::read(signal_fd, &info, sizeof info) == sizeof info;
      log_reader(std::string("stopping on ") +
                 (got ? "SIG" + std::string(sigabbrev_np(static_cast<int>(info.ssi_signo)))
                      : std::string("a signal")));
      return ReaderExit::program_gone;
    }
    if ((fds[kStdout].revents & (POLLERR | POLLHUP)) != 0) {
      log_reader("the program closed the pipe; stopping");
      return ReaderExit::program_gone;
    }
    // Commands first: a pause must close the devices before what they hold is read.
    if (fds[kStdin].revents != 0 && read_commands(r) == Step::stop) {
      return ReaderExit::program_gone;
    }
    bool seat_news = false;
    for (std::size_t i = 0; i < SeatWatch::kMonitors; ++i) {
      seat_news |= fds[kWatch + i].revents != 0;
    }
    if (seat_news) r.state = r.watch->refresh();
    if (Status s = reconcile(r); !s) {
      log_reader(s.error());
      return ReaderExit::failed;
    }
    if (fds[kSeat].revents != 0 && r.seat.get() == polled && !polled->suspended()) {
      if (Status s = polled->dispatch(r.records); !s) {
        log_reader(s.error());
        return ReaderExit::failed;
      }
    }
  }
}

}  // namespace glowdeck
