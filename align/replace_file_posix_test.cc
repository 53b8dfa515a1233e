// Copies on a POSIX system: every permission bit but set-user-id and set-group-id travels, and
// a symbolic link at the target is replaced, never written through.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "align/replace_file.h"
#include "align/replace_file_test_support.h"
#include "fingerprint/table_crc32.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::EntriesOf;
using testing::NoKernelCopy;
using testing::RandomBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class ReplaceFilePosixTest : public ::testing::Test {
 protected:
  FileInfo Info(const std::string& path) {
    FileInfo info;
    EXPECT_EQ(platform.Stat(path, false, &info), 0) << path;
    return info;
  }

  Platform& platform = SystemPlatform();
  TempDir dir;
  std::string src = dir / "src/f.bin";
  std::string dst = dir / "dst/f.bin";
};

TEST_F(ReplaceFilePosixTest, CopiesContentsPermissionsAndTimeOnEveryDataPath) {
  const Errors& errors = platform.errors();
  static const struct {
    std::size_t size;
    int noKernelCopy;  // 0: the kernel's own path; else the error it pretends
  } cases[] = {
      {0, 0},
      {1, 0},
      {(3u << 20) + 7, 0},
      {1, 1},
      {(3u << 20) + 7, 1},
      {(3u << 20) + 7, 2},
      {(3u << 20) + 7, 3},
      {0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, kernel copy case " << c.noKernelCopy);
    const ErrorCode pretend[] = {0, errors.notSupported, errors.crossDevice,
                                 errors.invalidArgument};
    NoKernelCopy copying(platform, pretend[c.noKernelCopy]);
    const std::string contents = RandomBytes(c.size);
    WriteFile(src, contents);
    WriteFile(dst, "an older and different text");
    // Set-user-id and set-group-id do not travel; the sticky bit and the rest do.
    fs::permissions(src, static_cast<fs::perms>(07751));
    const auto time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) +
                      std::chrono::nanoseconds(123456789);
    fs::last_write_time(src, time);

    // The CRC of what was placed, on the way or read back, is the CRC of the contents.
    std::uint32_t placed = 0x5eed;
    ASSERT_EQ(ReplaceByCopy(copying, src, dst, &placed), 0);
    EXPECT_EQ(placed, TableCrc32(0, contents.data(), contents.size()));
    EXPECT_EQ(ReadFile(dst), contents);
    EXPECT_EQ(Info(dst).mode, 01751u);
    EXPECT_EQ(Info(dst).modifiedNs, Info(src).modifiedNs);
    EXPECT_EQ(Info(src).mode, 07751u);
    EXPECT_EQ(ReadFile(src), contents);
    EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
    if (c.noKernelCopy != 0 && c.size > 0) {
      EXPECT_EQ(copying.refused, 1);
    }
    fs::permissions(src, fs::perms::owner_all);
  }
}

TEST_F(ReplaceFilePosixTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  WriteFile(src, "new contents");
  WriteFile(dir / "victim", "must stay");
  fs::permissions(dir / "victim", fs::perms::owner_read);  // a read-only file behind the link
  fs::create_directories(dir / "dst");
  fs::create_symlink(dir / "victim", dst);
  ASSERT_EQ(ReplaceByCopy(platform, src, dst), 0);
  EXPECT_FALSE(fs::is_symlink(dst));
  EXPECT_EQ(ReadFile(dst), "new contents");
  EXPECT_EQ(ReadFile(dir / "victim"), "must stay");

  // A link to the source itself is not the source: the link goes, the source stays whole.
  fs::remove(dst);
  fs::create_symlink(src, dst);
  ASSERT_EQ(ReplaceByCopy(platform, src, dst), 0);
  EXPECT_FALSE(fs::is_symlink(dst));
  EXPECT_EQ(ReadFile(dst), "new contents");
  EXPECT_EQ(ReadFile(src), "new contents");
}

}  // namespace
}  // namespace corvata
