// Start at login as an XDG autostart desktop entry in <config home>/autostart/,
// read and written with GLib's key files.
#include "platform/linux/xdg/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "base/files.h"
#include "base/log.h"

namespace glowdeck::platform {

namespace {

constexpr const char* kGroup = "Desktop Entry";
// Ours is a few hundred bytes; one with every translation of its name a few
// kilobytes. Anything larger is no entry of ours.
constexpr std::size_t kEntrySizeLimit = 64 * 1024;

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

std::filesystem::path autostart_dir(const std::filesystem::path& config_home) {
  return config_home / "autostart";
}

bool usable_config_home(const std::filesystem::path& config_home) {
  return !config_home.empty() && config_home.is_absolute();
}

// The system's own text for a file error ("Is a directory"), as errno gives
// it: GLib's messages also carry the temporary file's name.
std::string file_error_text(GError* error) {
  static constexpr std::pair<GFileError, int> kErrno[] = {
      {G_FILE_ERROR_EXIST, EEXIST}, {G_FILE_ERROR_ISDIR, EISDIR},
      {G_FILE_ERROR_ACCES, EACCES}, {G_FILE_ERROR_NAMETOOLONG, ENAMETOOLONG},
      {G_FILE_ERROR_NOENT, ENOENT}, {G_FILE_ERROR_NOTDIR, ENOTDIR},
      {G_FILE_ERROR_NXIO, ENXIO},   {G_FILE_ERROR_NODEV, ENODEV},
      {G_FILE_ERROR_ROFS, EROFS},   {G_FILE_ERROR_TXTBSY, ETXTBSY},
      {G_FILE_ERROR_FAULT, EFAULT}, {G_FILE_ERROR_LOOP, ELOOP},
      {G_FILE_ERROR_NOSPC, ENOSPC}, {G_FILE_ERROR_NOMEM, ENOMEM},
      {G_FILE_ERROR_MFILE, EMFILE}, {G_FILE_ERROR_NFILE, ENFILE},
      {G_FILE_ERROR_BADF, EBADF},   {G_FILE_ERROR_INVAL, EINVAL},
      {G_FILE_ERROR_PIPE, EPIPE},   {G_FILE_ERROR_AGAIN, EAGAIN},
      {G_FILE_ERROR_INTR, EINTR},   {G_FILE_ERROR_IO, EIO},
      {G_FILE_ERROR_PERM, EPERM},   {G_FILE_ERROR_NOSYS, ENOSYS},
  };
  std::string text = error->message;
  if (error->domain == G_FILE_ERROR) {
    for (const auto& [code, number] : kErrno) {
      if (error->code == code) text = g_strerror(number);
    }
  }
  g_error_free(error);
  return text;
}

// Control characters other than line breaks and tabs (which the key file
// escapes) cannot stand in an entry.
bool has_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t' && c != '\r') || byte == 0x7F) return true;
  }
  return false;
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
  if (!g_utf8_validate(program.data(), static_cast<gssize>(program.size()), nullptr) ||
      !g_utf8_validate(entry.name.data(), static_cast<gssize>(entry.name.size()), nullptr)) {
    return Result<std::string>::failure(
        "the program path cannot be written in a desktop entry: it is not UTF-8");
  }
  if (has_control_character(program) || has_control_character(entry.name)) {
    return Result<std::string>::failure(
        "the program path cannot be written in a desktop entry: it holds a control character");
  }
  // NOTE: GLib checks that the Exec line's first argument exists before it
  // expands "%%", so a program path with "%" in it would make GNOME skip the
  // entry; starting it through env keeps that path out of the first place.
  const bool has_percent = program.find('%') != std::string::npos;
  const std::string exec = (has_percent ? "/usr/bin/env " : "") + quote_exec_argument(program);

  KeyFilePtr file(g_key_file_new());
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Name", entry.name.c_str());
  g_key_file_set_string(file.get(), kGroup, "Exec", exec.c_str());
  g_key_file_set_boolean(file.get(), kGroup, "X-GNOME-Autostart-enabled", TRUE);
  g_key_file_set_boolean(file.get(), kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(file.get(), kGroup, "NoDisplay", FALSE);
  gsize length = 0;
  gchar* text = g_key_file_to_data(file.get(), &length, nullptr);
  std::string out(text, length);
  g_free(text);
  return Result<std::string>::success(std::move(out));
}

bool xdg_autostart_switched_off(std::string_view contents) {
  KeyFilePtr file(g_key_file_new());
  // An entry the session cannot read is not switched off by us either.
  if (!g_key_file_load_from_data(file.get(), contents.data(), contents.size(), G_KEY_FILE_NONE,
                                 nullptr)) {
    return false;
  }
  auto is = [&](const char* key, bool expected) {
    GError* error = nullptr;
    const bool value = g_key_file_get_boolean(file.get(), kGroup, key, &error) != FALSE;
    if (error) {
      g_error_free(error);
      return false;
    }
    return value == expected;
  };
  return is("Hidden", true) || is("X-GNOME-Autostart-enabled", false);
}

Status xdg_autostart_enable(const std::filesystem::path& config_home, const AutostartEntry& entry) {
  if (!usable_config_home(config_home)) {
    return Status::failure("no configuration folder for start-at-login entries");
  }
  const auto contents = xdg_autostart_contents(entry);
  if (!contents) return Status::failure(contents.error());
  const auto dir = autostart_dir(config_home);
  // Private when made here: anyone who can write to this folder runs programs
  // as this user at the next login.
  if (auto made = create_private_directories(dir); !made) {
    return Status::failure("create autostart folder: " + made.error());
  }
  // Rewriting the whole entry also switches on one that was switched off;
  // through a temporary file and a rename, so a reader never sees half of it.
  const std::string path = (dir / xdg_autostart_file_name(entry.name)).string();
  GError* error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), contents.value().data(),
                                static_cast<gssize>(contents.value().size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    return Status::failure("write start-at-login entry: " + file_error_text(error));
  }
  return Status::success();
}

Status xdg_autostart_disable(const std::filesystem::path& config_home,
                             const AutostartEntry& entry) {
  if (!usable_config_home(config_home)) {
    return Status::failure("no configuration folder for start-at-login entries");
  }
  const auto path = autostart_dir(config_home) / xdg_autostart_file_name(entry.name);
  if (g_unlink(path.c_str()) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      return Status::failure("no start-at-login entry to remove");
    }
    return Status::failure("remove start-at-login entry: " + std::string(g_strerror(error)));
  }
  return Status::success();
}

Result<bool> xdg_autostart_is_enabled(const std::filesystem::path& config_home,
                                      const AutostartEntry& entry) {
  if (!usable_config_home(config_home)) return Result<bool>::success(false);
  const auto path = autostart_dir(config_home) / xdg_autostart_file_name(entry.name);
  // Read on the UI thread, so never a FIFO (it would block), a device (it
  // would never end) or a huge file: the session itself skips all of those.
  auto file = read_small_regular_file(path, kEntrySizeLimit);
  if (!file) return Result<bool>::failure("read start-at-login entry: " + file.error());
  switch (file.value().kind) {
    case SmallFileKind::Absent:
      return Result<bool>::success(false);
    case SmallFileKind::NotRegular:
      write_log_line("the start-at-login entry " + path.string() +
                     " is not a regular file: it counts as not enabled");
      return Result<bool>::success(false);
    case SmallFileKind::TooLarge:
      write_log_line("the start-at-login entry " + path.string() + " is larger than " +
                     std::to_string(kEntrySizeLimit / 1024) +
                     " KiB, so no desktop entry: it counts as not enabled");
      return Result<bool>::success(false);
    case SmallFileKind::Read:
      break;
  }
  return Result<bool>::success(!xdg_autostart_switched_off(file.value().contents));
}

}  // namespace glowdeck::platform
