#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "platform/subprocess.h"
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

TEST(PosixPlatformTest, OpeningAPipeForReadingFailsAtOnceInsteadOfWaiting) {
  TempDir dir;
  ASSERT_EQ(RunProcess({"mkfifo", dir / "fifo"}, {}).exitStatus, 0);
  Handle h = kNoHandle;
  EXPECT_EQ(platform.OpenForReading(dir / "fifo", &h), platform.errors().invalidArgument);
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

namespace corvata {
namespace {

// Paths longer than PATH_MAX work for every call that takes a path.
TEST(PosixPlatformTest, PathsLongerThanPathMaxWork) {
  TempDir dir;
  const std::string level(200, 'd');
  std::vector<std::string> levels;
  std::string path = dir.path();
  while (path.size() < 5000) {
    path += "/" + level;
    ASSERT_EQ(platform.MakeDirectory(path), 0) << path.size();
    levels.push_back(path);
  }
  const std::string file = path + "/f.txt";
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(file, &h), 0);
  ASSERT_EQ(platform.Write(h, "deep", 4), 0);
  ASSERT_EQ(platform.Close(h), 0);
  FileInfo info;
  ASSERT_EQ(platform.Stat(file, false, &info), 0);
  EXPECT_EQ(info.size, 4u);
  ASSERT_EQ(platform.OpenForReading(file, &h), 0);
  char buffer[8];
  std::size_t got = 0;
  ASSERT_EQ(platform.Read(h, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "deep");
  platform.Close(h);
  std::string temp;
  ASSERT_EQ(platform.CreateTemporaryFile(path, &h, &temp), 0);
  platform.Close(h);
  ASSERT_EQ(platform.Rename(temp, file), 0);
  ASSERT_EQ(platform.Stat(file, false, &info), 0);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(platform.MakeWritable(file), 0);
  EXPECT_EQ(platform.SyncDirectory(path), 0);
  ASSERT_EQ(platform.OpenDirectory(path, &h), 0);
  DirEntry entry;
  bool atEnd = true;
  ASSERT_EQ(platform.ReadDirectory(h, &entry, &atEnd), 0);
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(entry.name, "f.txt");
  platform.CloseDirectory(h);
  ASSERT_EQ(platform.RemoveFile(file), 0);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    ASSERT_EQ(platform.RemoveEmptyDirectory(*it), 0);
  }
}

}  // namespace
}  // namespace corvata
