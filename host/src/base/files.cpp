#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>

namespace glowdeck {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Status::failure(system_error_text(errno));
    }
    if (written == 0) return Status::failure(system_error_text(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status::success();
}

// A name beside `path` that no other file has yet, opened for writing.
int create_sibling(const std::filesystem::path& path, mode_t mode, std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::minstd_rand random(std::random_device{}());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = path.string() + ".";
    for (int i = 0; i < 6; ++i) name.push_back(kLetters[pick(random)]);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

Status create_private_directories(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  for (const auto& component : dir) {
    prefix /= component;
    if (component.empty() || component == "." || component == "/") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat info {};
    // An existing folder (or a link to one) is fine and keeps its mode.
    if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      return Status::failure(system_error_text(ENOTDIR));
    }
    return Status::failure(system_error_text(error));
  }
  return Status::success();
}

Result<SmallFile> read_small_regular_file(const std::filesystem::path& path, std::size_t limit) {
  using Outcome = Result<SmallFile>;
  SmallFile file;
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Outcome::success(std::move(file));
    return Outcome::failure(system_error_text(error));
  }
  if (!S_ISREG(before.st_mode)) {
    file.kind = SmallFileKind::NotRegular;
    return Outcome::success(std::move(file));
  }
  if (static_cast<std::uintmax_t>(before.st_size) > limit) {
    file.kind = SmallFileKind::TooLarge;
    return Outcome::success(std::move(file));
  }
  // Non-blocking, and checked again once open: the name may have been
  // replaced by a FIFO or a device between the two looks.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return Outcome::success(std::move(file));
    return Outcome::failure(system_error_text(error));
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    file.kind = SmallFileKind::NotRegular;
    return Outcome::success(std::move(file));
  }
  // One byte past the bound tells a file that grew since its size was read.
  std::string contents(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < contents.size()) {
    const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Outcome::failure(system_error_text(error));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (filled > limit) {
    file.kind = SmallFileKind::TooLarge;
    return Outcome::success(std::move(file));
  }
  contents.resize(filled);
  file.kind = SmallFileKind::Read;
  file.contents = std::move(contents);
  return Outcome::success(std::move(file));
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t mode) {
  std::string temporary;
  const int fd = create_sibling(path, mode, temporary);
  if (fd < 0) return Status::failure(system_error_text(errno));
  Status status = write_all(fd, bytes);
  // Flushed before the rename: a full disk that the write did not report
  // shows here, and the renamed file is never empty after a crash.
  if (status && ::fsync(fd) != 0) status = Status::failure(system_error_text(errno));
  if (::close(fd) != 0 && status && errno != EINTR) {
    status = Status::failure(system_error_text(errno));
  }
  if (status && ::rename(temporary.c_str(), path.c_str()) != 0) {
    status = Status::failure(system_error_text(errno));
  }
  if (!status) ::unlink(temporary.c_str());
  return status;
}

}  // namespace glowdeck
