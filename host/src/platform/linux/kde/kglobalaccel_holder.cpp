#include "platform/linux/kde/kglobalaccel_holder.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "base/files.h"

namespace glowdeck::platform {

namespace {

constexpr std::size_t kHolderLimit = 256;

std::string system_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::string kglobalaccel_holder_path() {
  return (std::filesystem::path(g_get_user_runtime_dir()) / "vexa-glowdeck" / "kglobalaccel-holder")
      .string();
}

Result<LockedKeysHolder> LockedKeysHolder::open(const std::string& path, int wait_ms) {
  if (auto made = create_private_directories(std::filesystem::path(path).parent_path()); !made)
    return Result<LockedKeysHolder>::failure(made.error());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return Result<LockedKeysHolder>::failure(system_text(path.c_str()));
  LockedKeysHolder holder(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return Result<LockedKeysHolder>::failure(path + " is not a plain file");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (::flock(fd, wait_ms < 0 ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
      return Result<LockedKeysHolder>::failure(system_text("cannot lock the keys' holder"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string text(kHolderLimit, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  if (n < 0) return Result<LockedKeysHolder>::failure(system_text("cannot read the keys' holder"));
  text.resize(static_cast<std::size_t>(n));
  if (!text.empty()) holder.text_ = std::move(text);
  return Result<LockedKeysHolder>::success(std::move(holder));
}

LockedKeysHolder::LockedKeysHolder(LockedKeysHolder&& other) noexcept
    : fd_(other.fd_), text_(std::move(other.text_)) {
  other.fd_ = -1;
}

LockedKeysHolder& LockedKeysHolder::operator=(LockedKeysHolder&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(text_, other.text_);
  return *this;
}

LockedKeysHolder::~LockedKeysHolder() {
  if (fd_ >= 0) ::close(fd_);  // and with it the lock
}

Status LockedKeysHolder::write(std::string_view token) {
  const std::string line = std::string(token) + "\n";
  if (::ftruncate(fd_, 0) != 0 ||
      ::pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    return Status::failure(system_text("cannot write the keys' holder"));
  }
  text_ = line;
  return Status::success();
}

Status claim_keys_holder(const std::string& path, std::string_view token) {
  // A guard holds the lock only while it lets go (a few calls to KWin).
  auto holder = LockedKeysHolder::open(path, 3000);
  if (!holder) return Status::failure(holder.error());
  return holder.value().write(token);
}

}  // namespace glowdeck::platform
