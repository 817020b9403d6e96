#include "commands/app_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/identity.h"

namespace glowdeck {

namespace {

constexpr const char* kFlagName = "onboarded";

std::string system_error_text(int error) { return std::strerror(error); }

Status write_flag(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Status::failure(system_error_text(errno));
  ssize_t written;
  do {
    written = ::write(fd, "1", 1);
  } while (written < 0 && errno == EINTR);
  const int write_error = written == 1 ? 0 : (written < 0 ? errno : EIO);
  // close reports delayed write errors (full disk on some file systems).
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  if (write_error != 0) return Status::failure(system_error_text(write_error));
  if (close_error != 0 && close_error != EINTR) {
    return Status::failure(system_error_text(close_error));
  }
  return Status::success();
}

}  // namespace

std::filesystem::path determine_app_dir(const std::optional<std::filesystem::path>& roaming_dir,
                                        const std::filesystem::path& temp_dir) {
  // A relative folder is no folder at all: it would land wherever the program
  // happens to be started.
  if (roaming_dir && roaming_dir->is_absolute()) return *roaming_dir / kIdentifier;
  return temp_dir / kProgramName;
}

Status create_app_dir(const std::filesystem::path& app_dir) {
  std::error_code ec;
  std::filesystem::create_directories(app_dir, ec);
  if (ec) return Status::failure(ec.message());
  // create_directories accepts an existing path of any type; a file in the
  // way is an error all the same.
  if (!std::filesystem::is_directory(app_dir, ec)) {
    return Status::failure(ec ? ec.message() : system_error_text(ENOTDIR));
  }
  return Status::success();
}

std::filesystem::path onboarded_flag_path(const std::filesystem::path& app_dir) {
  return app_dir / kFlagName;
}

bool is_onboarded(const std::filesystem::path& app_dir) {
  std::error_code ec;
  const auto status = std::filesystem::status(onboarded_flag_path(app_dir), ec);
  return !ec && std::filesystem::exists(status);
}

Status complete_onboarding(const std::filesystem::path& app_dir) {
  if (auto s = create_app_dir(app_dir); !s) {
    return Status::failure("create app data dir: " + s.error());
  }
  if (auto s = write_flag(onboarded_flag_path(app_dir)); !s) {
    return Status::failure("write onboarded flag: " + s.error());
  }
  return Status::success();
}

}  // namespace glowdeck
