#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

Platform& platform = SystemPlatform();

TEST(PosixPlatformTest, ExistsCountsDanglingLinksAndDirectories) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_TRUE(platform.Exists(dir / "f"));
  EXPECT_TRUE(platform.Exists(dir.path()));
  EXPECT_TRUE(platform.Exists(dir / "dangling"));
  EXPECT_FALSE(platform.Exists(dir / "missing"));
  EXPECT_FALSE(platform.Exists(""));
}

TEST(PosixPlatformTest, ReadOnlyIsTheOwnerWriteBitAndMakeWritableKeepsOtherBits) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  namespace fs = std::filesystem;
  fs::permissions(dir / "f", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_exec);
  FileInfo info;
  ASSERT_EQ(platform.Stat(dir / "f", false, &info), 0);
  EXPECT_TRUE(info.readOnly);
  ASSERT_EQ(platform.MakeWritable(dir / "f"), 0);
  ASSERT_EQ(platform.Stat(dir / "f", false, &info), 0);
  EXPECT_FALSE(info.readOnly);
  EXPECT_EQ(info.mode, 0641u);
}

TEST(PosixPlatformTest, OpeningADirectoryForReadingFailsAtOpen) {
  TempDir dir;
  Handle h = kNoHandle;
  EXPECT_EQ(platform.OpenForReading(dir.path(), &h), platform.errors().isDirectory);
  EXPECT_EQ(h, kNoHandle);
}

TEST(PosixPlatformTest, ExclusiveLogLeavesALockedFileAlone) {
  TempDir dir;
  WriteFile(dir / "log", "first instance's lines\n");
  Handle first = kNoHandle;
  ASSERT_EQ(platform.OpenExclusiveLog(dir / "log", &first), 0);
  ASSERT_EQ(platform.Write(first, "kept\n", 5), 0);
  Handle second = kNoHandle;
  EXPECT_NE(platform.OpenExclusiveLog(dir / "log", &second), 0);
  EXPECT_EQ(ReadFile(dir / "log"), "kept\n");
  platform.Close(first);
}

TEST(PosixPlatformTest, TemporaryFilesAreHiddenPrivateAndUnique) {
  TempDir dir;
  Handle a = kNoHandle, b = kNoHandle;
  std::string pa, pb;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &a, &pa), 0);
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &b, &pb), 0);
  EXPECT_NE(pa, pb);
  std::string name = pa.substr(pa.rfind('/') + 1);
  EXPECT_EQ(name.substr(0, 9), ".corvata-");
  FileInfo info;
  ASSERT_EQ(platform.StatHandle(a, &info), 0);
  EXPECT_EQ(info.mode, 0600u);
  platform.Close(a);
  platform.Close(b);
}

TEST(PosixPlatformTest, DirectoryEnumerationSkipsDotsAndReportsTypes) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  std::filesystem::create_directory(dir / "d");
  std::filesystem::create_symlink("d", dir / "l");
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenDirectory(dir.path(), &h), 0);
  std::map<std::string, FileType> seen;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    ASSERT_EQ(platform.ReadDirectory(h, &entry, &atEnd), 0);
    if (atEnd) break;
    FileInfo info;
    ASSERT_EQ(platform.StatAt(h, entry.name, false, &info), 0);
    if (entry.type != FileType::kNone) {
      EXPECT_EQ(entry.type, info.type);
    }
    seen[entry.name] = info.type;
  }
  platform.CloseDirectory(h);
  std::map<std::string, FileType> expected = {
      {"f", FileType::kRegular}, {"d", FileType::kDirectory}, {"l", FileType::kSymlink}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace corvata
