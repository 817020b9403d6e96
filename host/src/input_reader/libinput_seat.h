// The seat's keyboards and pointing devices, read through libinput's udev
// backend. Only those are opened (every other device is refused in
// open_restricted), read-only and never grabbed, so the desktop keeps
// getting every event; only key and button presses and releases come out.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "input_reader/input_record.h"
#include "shell/result.h"

struct libinput;
struct libinput_event;
struct udev;

namespace glowdeck {

class LibinputSeat {
 public:
  // Takes the seat: its devices are opened at once, and their arrival is
  // waiting for drain().
  static Result<std::unique_ptr<LibinputSeat>> open(const std::string& seat);
  ~LibinputSeat();
  LibinputSeat(const LibinputSeat&) = delete;
  LibinputSeat& operator=(const LibinputSeat&) = delete;

  const std::string& seat() const { return seat_; }
  int fd() const;
  bool suspended() const { return suspended_; }
  int devices() const { return devices_; }

  // Reads the devices (the descriptor was readable) and appends what they
  // gave to `out`.
  Status dispatch(std::vector<InputRecord>& out);
  // Appends the events libinput holds to `out`, logging devices that came
  // and went.
  void drain(std::vector<InputRecord>& out);

  // Closes the devices; the releases of keys and buttons still held go to
  // `out`, so the program never keeps a key pressed.
  void suspend(std::vector<InputRecord>& out);
  // Opens them again, without logging each (devices() tells how many).
  Status resume();

  // libinput's open_restricted: the device at `path` if it is a keyboard or
  // a pointing device, else -EACCES.
  int open_device(const char* path);

 private:
  explicit LibinputSeat(std::string seat) : seat_(std::move(seat)) {}
  void handle(libinput_event* event, std::vector<InputRecord>& out);

  std::string seat_;
  udev* udev_ = nullptr;
  libinput* libinput_ = nullptr;
  bool suspended_ = false;
  bool quiet_ = false;  // devices closed and opened again by suspend and resume go unlogged
  int devices_ = 0;
  std::set<std::string> refusals_logged_;  // by sysfs path
};

}  // namespace glowdeck
