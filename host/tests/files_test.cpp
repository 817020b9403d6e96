#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "base/files.h"
#include "commands/app_data.h"
#include "platform/linux/xdg/autostart.h"
#include "temp_dir.h"

namespace glowdeck {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Sets the process's umask for one test.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PrivateDirectoriesTest, FoldersMadeArePrivateUnderAnyUmaskAndExistingOnesKeepTheirMode) {
  testing::TempDir temp;
  Umask open_to_all(0);
  const fs::path shared = temp.path() / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  const fs::path config = shared / "config";

  // The program's own folder, and the autostart folder with a config home
  // that is missing too.
  ASSERT_TRUE(create_app_dir(config / "com.vexa.glowdeck"));
  ASSERT_TRUE(platform::xdg_autostart_enable(config, {"VEXA Glowdeck", "/usr/bin/vexa-glowdeck"}));
  EXPECT_EQ(mode_of(shared), 0755u);
  for (const fs::path& made : {config, config / "com.vexa.glowdeck", config / "autostart"}) {
    EXPECT_EQ(mode_of(made), 0700u) << made;
  }

  // An existing folder, or a link to one, is left as it is.
  const fs::path open_dir = temp.path() / "open";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0777), 0);
  fs::create_directory_symlink(open_dir, temp.path() / "link");
  ASSERT_TRUE(create_private_directories(temp.path() / "link" / "inner"));
  EXPECT_EQ(mode_of(open_dir), 0777u);
  EXPECT_EQ(mode_of(open_dir / "inner"), 0700u);
}

class SmallFileTest : public ::testing::Test {
 protected:
  SmallFileKind kind_of(const fs::path& path, std::size_t limit = 64) {
    const auto file = read_small_regular_file(path, limit);
    EXPECT_TRUE(file.ok()) << path << ": " << (file.ok() ? "" : file.error());
    return file.ok() ? file.value().kind : SmallFileKind::Read;
  }
  testing::TempDir temp_;
};

TEST_F(SmallFileTest, OnlyARegularFileWithinTheBoundIsRead) {
  const fs::path dir = temp_.path();
  std::ofstream(dir / "small") << "[Desktop Entry]\n";
  std::ofstream(dir / "exact") << std::string(64, 'x');
  std::ofstream(dir / "over") << std::string(65, 'x');
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "small", dir / "link");
  fs::create_directory(dir / "folder");
  // A gigabyte that takes no disk: a sparse file.
  { std::ofstream(dir / "huge"); }
  fs::resize_file(dir / "huge", std::uintmax_t{1} << 30);

  const std::pair<const char*, SmallFileKind> cases[] = {
      {"small", SmallFileKind::Read},      {"link", SmallFileKind::Read},
      {"exact", SmallFileKind::Read},      {"over", SmallFileKind::TooLarge},
      {"huge", SmallFileKind::TooLarge},   {"fifo", SmallFileKind::NotRegular},
      {"zero", SmallFileKind::NotRegular}, {"folder", SmallFileKind::NotRegular},
      {"missing", SmallFileKind::Absent},  {"small/below", SmallFileKind::Absent},
  };
  const auto start = std::chrono::steady_clock::now();
  for (const auto& [name, expected] : cases) EXPECT_EQ(kind_of(dir / name), expected) << name;
  // Nothing waited for a writer or read a device.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(read_small_regular_file(dir / "small", 64).value().contents, "[Desktop Entry]\n");
}

TEST_F(SmallFileTest, AFileThatExistsButCannotBeReadIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  std::ofstream(temp_.path() / "secret") << "x";
  fs::permissions(temp_.path() / "secret", fs::perms::none);
  const auto file = read_small_regular_file(temp_.path() / "secret", 64);
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Permission denied");
}

TEST(AtomicWriteTest, ReplacesTheFileWholeAndLeavesNothingBesideIt) {
  testing::TempDir temp;
  const fs::path path = temp.path() / "flag";
  std::ofstream(path) << "something longer";
  ASSERT_TRUE(write_file_atomically(path, "1", 0644));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), {}), 1);

  // A folder in the way: the error, and no temporary file left behind.
  fs::create_directory(temp.path() / "taken");
  const Status blocked = write_file_atomically(temp.path() / "taken", "1", 0644);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "Is a directory");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), {}), 2);
}

// A small file system that is full, where the system lets this test make one.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& at) : at_(at) {
    fs::create_directory(at_);
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) return;
    std::ofstream fill(at_ / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
  }
  ~FullDisk() {
    if (mounted_) ::umount(at_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(AtomicWriteTest, AFullDiskLeavesNoOnboardedFlag) {
  testing::TempDir temp;
  const fs::path dir = temp.path() / "full";
  FullDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << "needs root to mount a small file system";
  const Status status = complete_onboarding(dir);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "write onboarded flag: No space left on device");
  EXPECT_FALSE(is_onboarded(dir));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);  // only the filler
}

}  // namespace
}  // namespace glowdeck
