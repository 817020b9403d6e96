// The file that names the run which last took F1-F6 in KGlobalAccel. The
// actions' names are the same for every run (the user's own bindings hang on
// them), so KGlobalAccel cannot tell one run's from another's: a run writes
// its token here before it binds a key, and a guard lets go of the keys only
// while the file still names its run. Both hold the file's lock meanwhile,
// so that no run binds between a guard's look and its letting go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace glowdeck::platform {

// In the program's folder of the user's runtime folder.
std::string kglobalaccel_holder_path();

// The file at `path`, locked while this lives; `text` is what it held
// (nothing while it is empty).
class LockedKeysHolder {
 public:
  // Waits for the lock up to `wait_ms`, or without end when negative.
  static Result<LockedKeysHolder> open(const std::string& path, int wait_ms);
  ~LockedKeysHolder();
  LockedKeysHolder(LockedKeysHolder&& other) noexcept;
  LockedKeysHolder& operator=(LockedKeysHolder&& other) noexcept;
  LockedKeysHolder(const LockedKeysHolder&) = delete;
  LockedKeysHolder& operator=(const LockedKeysHolder&) = delete;

  const std::optional<std::string>& text() const { return text_; }
  Status write(std::string_view token);

 private:
  explicit LockedKeysHolder(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::optional<std::string> text_;
};

// This run takes F1-F6: its token goes into the file at `path`.
Status claim_keys_holder(const std::string& path, std::string_view token);

}  // namespace glowdeck::platform
