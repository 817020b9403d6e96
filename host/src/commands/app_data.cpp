#include "commands/app_data.h"

#include <string>
#include <system_error>

#include "base/files.h"
#include "base/identity.h"

namespace glowdeck {

namespace {

constexpr const char* kFlagName = "onboarded";

}  // namespace

std::filesystem::path determine_app_dir(const std::optional<std::filesystem::path>& roaming_dir,
                                        const std::filesystem::path& temp_dir) {
  // A relative folder is no folder at all: it would land wherever the program
  // happens to be started.
  if (roaming_dir && roaming_dir->is_absolute()) return *roaming_dir / kIdentifier;
  return temp_dir / kProgramName;
}

Status create_app_dir(const std::filesystem::path& app_dir) {
  return create_private_directories(app_dir);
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
  // Written whole or not at all: an empty flag left by a full disk would keep
  // the welcome away although it was never completed.
  if (auto s = write_file_atomically(onboarded_flag_path(app_dir), "1", 0644); !s) {
    return Status::failure("write onboarded flag: " + s.error());
  }
  return Status::success();
}

}  // namespace glowdeck
