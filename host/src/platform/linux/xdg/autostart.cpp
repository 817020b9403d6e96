// Start at login as an XDG autostart desktop entry in <config home>/autostart/.
#include "platform/linux/xdg/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

namespace glowdeck::platform {

namespace {

constexpr std::string_view kGroup = "Desktop Entry";

std::string error_text(int error) { return std::strerror(error); }

std::filesystem::path autostart_dir(const std::filesystem::path& config_home) {
  return config_home / "autostart";
}

bool usable_config_home(const std::filesystem::path& config_home) {
  return !config_home.empty() && config_home.is_absolute();
}

// Strict UTF-8 (no overlongs, no surrogates): desktop entries are UTF-8 text.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length;
    std::uint32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// The escapes of a string value; a leading blank would otherwise be trimmed.
Result<std::string> escape_value(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          return Result<std::string>::failure("a control character cannot be written");
        }
        out.push_back(c);
    }
  }
  return Result<std::string>::success(std::move(out));
}

// One Exec argument, quoted so that blanks, quotes, `$` and `%` in the path
// stay part of it and nothing in it is read as a field code.
std::string quote_exec_argument(std::string_view arg) {
  std::string out = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '%') {
      out += "%%";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The file's bytes, or the errno of the failure.
struct FileRead {
  int error = 0;
  std::string content;
};

FileRead read_file(const std::filesystem::path& path) {
  FileRead out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    return out;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      break;
    }
    if (n == 0) break;
    out.content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::failure(error_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::success();
}

// Writes `content` to `target` through a temporary file in the same folder and
// a rename, so a reader never sees half an entry.
Status replace_file(const std::filesystem::path& target, std::string_view content) {
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return Status::failure(error_text(errno));
  Status status = write_all(fd, content);
  if (status && ::fchmod(fd, 0644) != 0) status = Status::failure(error_text(errno));
  if (status && ::fsync(fd) != 0) status = Status::failure(error_text(errno));
  if (::close(fd) != 0 && status && errno != EINTR) status = Status::failure(error_text(errno));
  if (status && ::rename(temp.c_str(), target.c_str()) != 0) {
    status = Status::failure(error_text(errno));
  }
  if (!status) ::unlink(temp.c_str());
  return status;
}

bool desktop_bool_is(std::string_view value, bool expected) {
  return expected ? (value == "true" || value == "1") : (value == "false" || value == "0");
}

}  // namespace

std::filesystem::path xdg_config_home(const char* value, const std::filesystem::path& home) {
  if (value != nullptr) {
    const std::filesystem::path given(value);
    if (given.is_absolute()) return given;
  }
  return home / ".config";
}

std::string xdg_autostart_file_name(std::string_view display_name) {
  // "VEXA Glowdeck" -> "vexa-glowdeck.desktop"
  std::string out;
  bool pending_dash = false;
  for (const char c : display_name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      pending_dash = !out.empty();
      continue;
    }
    if (pending_dash) out.push_back('-');
    pending_dash = false;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (out.empty()) out = "autostart";
  return out + ".desktop";
}

Result<std::string> xdg_autostart_contents(const AutostartEntry& entry) {
  const std::string program = entry.program.string();
  if (program.empty() || !entry.program.is_absolute()) {
    return Result<std::string>::failure("the program's own path is unknown");
  }
  if (!valid_utf8(program) || !valid_utf8(entry.name)) {
    return Result<std::string>::failure(
        "the program path cannot be written in a desktop entry: it is not UTF-8");
  }
  // NOTE: GLib checks that the Exec line's first argument exists before it
  // expands "%%", so a program path with "%" in it would make GNOME skip the
  // entry; starting it through env keeps that path out of the first place.
  const bool has_percent = program.find('%') != std::string::npos;
  const auto name = escape_value(entry.name);
  const auto exec =
      escape_value((has_percent ? "/usr/bin/env " : "") + quote_exec_argument(program));
  if (!name || !exec) {
    return Result<std::string>::failure(
        "the program path cannot be written in a desktop entry: it holds a control character");
  }
  std::string out;
  out += "[Desktop Entry]\n";
  out += "Type=Application\n";
  out += "Name=" + name.value() + "\n";
  out += "Exec=" + exec.value() + "\n";
  out += "X-GNOME-Autostart-enabled=true\n";
  out += "Terminal=false\n";
  out += "NoDisplay=false\n";
  return Result<std::string>::success(std::move(out));
}

bool xdg_autostart_switched_off(std::string_view contents) {
  bool in_group = false;
  while (!contents.empty()) {
    const auto end = contents.find('\n');
    const std::string_view line =
        trim(contents.substr(0, end == std::string_view::npos ? contents.size() : end));
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group =
          line.size() >= 2 && line.back() == ']' && line.substr(1, line.size() - 2) == kGroup;
      continue;
    }
    if (!in_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = trim(line.substr(0, eq));
    const auto value = trim(line.substr(eq + 1));
    if (key == "Hidden" && desktop_bool_is(value, true)) return true;
    if (key == "X-GNOME-Autostart-enabled" && desktop_bool_is(value, false)) return true;
  }
  return false;
}

Status xdg_autostart_enable(const std::filesystem::path& config_home, const AutostartEntry& entry) {
  if (!usable_config_home(config_home)) {
    return Status::failure("no configuration folder for start-at-login entries");
  }
  const auto contents = xdg_autostart_contents(entry);
  if (!contents) return Status::failure(contents.error());
  const auto dir = autostart_dir(config_home);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Status::failure("create autostart folder: " + ec.message());
  // Rewriting the whole entry also switches on one that was switched off.
  if (auto s = replace_file(dir / xdg_autostart_file_name(entry.name), contents.value()); !s) {
    return Status::failure("write start-at-login entry: " + s.error());
  }
  return Status::success();
}

Status xdg_autostart_disable(const std::filesystem::path& config_home,
                             const AutostartEntry& entry) {
  if (!usable_config_home(config_home)) {
    return Status::failure("no configuration folder for start-at-login entries");
  }
  const auto path = autostart_dir(config_home) / xdg_autostart_file_name(entry.name);
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return Status::failure("no start-at-login entry to remove");
    }
    return Status::failure("remove start-at-login entry: " + error_text(error));
  }
  return Status::success();
}

Result<bool> xdg_autostart_is_enabled(const std::filesystem::path& config_home,
                                      const AutostartEntry& entry) {
  if (!usable_config_home(config_home)) return Result<bool>::success(false);
  const auto path = autostart_dir(config_home) / xdg_autostart_file_name(entry.name);
  const FileRead file = read_file(path);
  if (file.error == ENOENT || file.error == ENOTDIR) return Result<bool>::success(false);
  if (file.error != 0) {
    return Result<bool>::failure("read start-at-login entry: " + error_text(file.error));
  }
  return Result<bool>::success(!xdg_autostart_switched_off(file.content));
}

}  // namespace glowdeck::platform
