#include "input_reader/libinput_seat.h"

#include <fcntl.h>
#include <libinput.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "input_reader/device_role.h"
#include "input_reader/reader_log.h"

namespace glowdeck {

namespace {

int open_restricted(const char* path, int /*flags*/, void* user_data) {
  return static_cast<LibinputSeat*>(user_data)->open_device(path);
}

void close_restricted(int fd, void* /*user_data*/) { ::close(fd); }

constexpr libinput_interface kInterface = {open_restricted, close_restricted};

void log_libinput(libinput* /*context*/, libinput_log_priority /*priority*/, const char* format,
                  va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  log_reader(libinput_log_text(text));
}

std::string quoted_device_name(libinput_device* device) {
  return "'" + printable_text(libinput_device_get_name(device)) + "'";
}

// Only a key's first press on the seat and its last release are passed on,
// so that a key held on two keyboards reads as one press and one release.
std::optional<InputRecord> key_record(libinput_event_keyboard* key) {
  const bool pressed = libinput_event_keyboard_get_key_state(key) == LIBINPUT_KEY_STATE_PRESSED;
  const std::uint32_t seat_count = libinput_event_keyboard_get_seat_key_count(key);
  const std::uint32_t code = libinput_event_keyboard_get_key(key);
  if (seat_count != (pressed ? 1u : 0u) || code > std::numeric_limits<std::uint16_t>::max()) {
    return std::nullopt;
  }
  return InputRecord{libinput_event_keyboard_get_time_usec(key), static_cast<std::uint16_t>(code),
                     InputKind::key, pressed ? InputState::pressed : InputState::released};
}

std::optional<InputRecord> button_record(libinput_event_pointer* pointer) {
  const bool pressed =
      libinput_event_pointer_get_button_state(pointer) == LIBINPUT_BUTTON_STATE_PRESSED;
  const std::uint32_t seat_count = libinput_event_pointer_get_seat_button_count(pointer);
  const std::uint32_t code = libinput_event_pointer_get_button(pointer);
  if (seat_count != (pressed ? 1u : 0u) || code > std::numeric_limits<std::uint16_t>::max()) {
    return std::nullopt;
  }
  return InputRecord{libinput_event_pointer_get_time_usec(pointer),
                     static_cast<std::uint16_t>(code), InputKind::button,
                     pressed ? InputState::pressed : InputState::released};
}

}  // namespace

Result<std::unique_ptr<LibinputSeat>> LibinputSeat::open(const std::string& seat) {
  using Out = Result<std::unique_ptr<LibinputSeat>>;
  std::unique_ptr<LibinputSeat> self(new LibinputSeat(seat));
  self->udev_ = udev_new();
  if (self->udev_ == nullptr) return Out::failure("udev_new failed");
  self->libinput_ = libinput_udev_create_context(&kInterface, self.get(), self->udev_);
  if (self->libinput_ == nullptr) return Out::failure("libinput_udev_create_context failed");
  libinput_log_set_priority(self->libinput_, LIBINPUT_LOG_PRIORITY_ERROR);
  libinput_log_set_handler(self->libinput_, log_libinput);
  if (libinput_udev_assign_seat(self->libinput_, seat.c_str()) != 0) {
    return Out::failure("libinput could not take " + printable_text(seat));
  }
  return Out::success(std::move(self));
}

LibinputSeat::~LibinputSeat() {
  if (libinput_ != nullptr) libinput_unref(libinput_);
  if (udev_ != nullptr) udev_unref(udev_);
}

int LibinputSeat::fd() const { return libinput_get_fd(libinput_); }

int LibinputSeat::open_device(const char* path) {
  struct stat before {};
  if (::stat(path, &before) != 0) return -errno;
  udev_device* device =
      S_ISCHR(before.st_mode) ? udev_device_new_from_devnum(udev_, 'c', before.st_rdev) : nullptr;
  if (device == nullptr) {
    log_reader("refused " + printable_text(path) + ": not an input device udev knows");
    return -EACCES;
  }
  const char* subsystem = udev_device_get_subsystem(device);
  const bool input = subsystem != nullptr && std::strcmp(subsystem, "input") == 0;
  const auto role = input ? allowed_device_role(device) : std::nullopt;
  const std::string name = device_display_name(device);
  const char* syspath = udev_device_get_syspath(device);
  const std::string where = syspath != nullptr ? syspath : path;
  udev_device_unref(device);

  if (!role) {
    if (refusals_logged_.insert(where).second) {
      log_reader("refused '" + name + "' (" + printable_text(path) +
                 "): not a keyboard or a pointing device");
    }
    return -EACCES;
  }
  // Read-only whatever libinput asks: the reader never writes to a device.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    log_reader("could not open '" + name + "': " + std::strerror(error));
    return -error;
  }
  // The node checked above must be the one opened.
  struct stat after {};
  if (::fstat(fd, &after) != 0 || !S_ISCHR(after.st_mode) || after.st_rdev != before.st_rdev) {
    ::close(fd);
    log_reader("refused '" + name + "': its device node changed while it was opened");
    return -EACCES;
  }
  return fd;
}

Status LibinputSeat::dispatch(std::vector<InputRecord>& out) {
  const int r = libinput_dispatch(libinput_);
  if (r < 0) return Status::failure(std::string("libinput_dispatch: ") + std::strerror(-r));
  drain(out);
  return Status::success();
}

void LibinputSeat::drain(std::vector<InputRecord>& out) {
  while (libinput_event* event = libinput_get_event(libinput_)) {
    handle(event, out);
    libinput_event_destroy(event);
  }
}

void LibinputSeat::handle(libinput_event* event, std::vector<InputRecord>& out) {
  std::optional<InputRecord> record;
  switch (libinput_event_get_type(event)) {
    case LIBINPUT_EVENT_DEVICE_ADDED:
      ++devices_;
      if (!quiet_) log_reader("reading " + quoted_device_name(libinput_event_get_device(event)));
      break;
    case LIBINPUT_EVENT_DEVICE_REMOVED:
      --devices_;
      if (!quiet_) {
        log_reader(quoted_device_name(libinput_event_get_device(event)) + " went");
        if (devices_ == 0) log_reader("no keyboard or pointing device left on " + seat_);
      }
      break;
    case LIBINPUT_EVENT_KEYBOARD_KEY:
      record = key_record(libinput_event_get_keyboard_event(event));
      break;
    case LIBINPUT_EVENT_POINTER_BUTTON:
      record = button_record(libinput_event_get_pointer_event(event));
      break;
    default:
      break;
  }
  if (record) out.push_back(*record);
}

void LibinputSeat::suspend(std::vector<InputRecord>& out) {
  if (suspended_) return;
  libinput_suspend(libinput_);
  quiet_ = true;
  drain(out);
  quiet_ = false;
  suspended_ = true;
}

Status LibinputSeat::resume() {
  if (!suspended_) return Status::success();
  quiet_ = true;
  const int r = libinput_resume(libinput_);
  std::vector<InputRecord> none;
  drain(none);  // the devices opened again; no key can be pressed yet
  quiet_ = false;
  if (r != 0) return Status::failure("libinput could not resume " + seat_);
  suspended_ = false;
  return Status::success();
}

}  // namespace glowdeck
