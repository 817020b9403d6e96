// Files on a desktop the program does not control: folders made private,
// small files read with a bound and never blocking on what is not a file,
// files written whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace glowdeck {

// Creates `dir` and every missing parent with mode 0700, as the XDG base
// directory rules ask for the user's own folders; a folder that exists keeps
// its mode. Fails with the system's text, also where something other than a
// folder is in the way.
Status create_private_directories(const std::filesystem::path& dir);

enum class SmallFileKind {
  Read,        // `contents` holds the whole file
  Absent,      // no such file (or a missing folder on the way)
  NotRegular,  // a FIFO, a device, a socket or a folder: never opened or read
  TooLarge,    // larger than the bound: not read
};

struct SmallFile {
  SmallFileKind kind = SmallFileKind::Absent;
  std::string contents;
};

// Reads the regular file at `path` (links followed) when it holds at most
// `limit` bytes. What is not a regular file is not opened, so a FIFO cannot
// block the caller and a device cannot feed it without end. Fails with the
// system's text when the file exists but cannot be read.
Result<SmallFile> read_small_regular_file(const std::filesystem::path& path, std::size_t limit);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so
// that `path` holds either all of the bytes or what it held before: a full
// disk or a failed write leaves no half-written file behind. Fails with the
// system's text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             mode_t mode);

}  // namespace glowdeck
