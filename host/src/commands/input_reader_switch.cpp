#include "commands/input_reader_switch.h"

#include <system_error>

#include "base/files.h"
#include "commands/app_data.h"

namespace glowdeck {

namespace {

constexpr const char* kSwitchName = "input-reader";

}  // namespace

std::filesystem::path input_reader_switch_path(const std::filesystem::path& app_dir) {
  return app_dir / kSwitchName;
}

bool input_reader_switched_on(const std::filesystem::path& app_dir) {
  std::error_code ec;
  const auto status = std::filesystem::status(input_reader_switch_path(app_dir), ec);
  return !ec && std::filesystem::exists(status);
}

Status switch_input_reader_on(const std::filesystem::path& app_dir) {
  if (input_reader_switched_on(app_dir)) return Status::success();
  if (auto s = create_app_dir(app_dir); !s) {
    return Status::failure("cannot create " + app_dir.string() + ": " + s.error());
  }
  if (auto s = write_file_atomically(input_reader_switch_path(app_dir), "1\n", 0644); !s) {
    return Status::failure("cannot write " + input_reader_switch_path(app_dir).string() + ": " +
                           s.error());
  }
  return Status::success();
}

Result<bool> switch_input_reader_off(const std::filesystem::path& app_dir) {
  const auto path = input_reader_switch_path(app_dir);
  std::error_code ec;
  // The name itself, not what a link points to: a dangling link would read
  // as off to the program and yet stay behind.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
      return Result<bool>::success(false);
    }
    return Result<bool>::failure("cannot read " + path.string() + ": " + ec.message());
  }
  if (!std::filesystem::remove(path, ec) || ec) {
    return Result<bool>::failure("cannot remove " + path.string() + ": " +
                                 (ec ? ec.message() : std::string("it stays")));
  }
  return Result<bool>::success(true);
}

}  // namespace glowdeck
