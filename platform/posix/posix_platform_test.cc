#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <thread>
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

TEST(PosixPlatformTest, ResolvePathFollowsLinksAndDotDotAsOpeningDoes) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "real/sub");
  fs::create_symlink(dir / "real/sub", dir / "link");
  const std::string real = fs::canonical(dir.path()).string() + "/real";
  std::string resolved;
  ASSERT_EQ(platform.ResolvePath(dir / "link", &resolved), 0);
  EXPECT_EQ(resolved, real + "/sub");
  // ".." after a link climbs from where the link leads, not from the link's own directory.
  ASSERT_EQ(platform.ResolvePath(dir / "link/..", &resolved), 0);
  EXPECT_EQ(resolved, real);
  EXPECT_EQ(platform.ResolvePath(dir / "missing/..", &resolved), platform.errors().notFound);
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

TEST(PosixPlatformTest, FindDataReportsTheStretchesBetweenHolesAndLeavesThePosition) {
  TempDir dir;
  constexpr std::uint64_t kMiB = 1u << 20;
  const std::string contents =
      testing::WriteSparseFile(dir / "f", 16 * kMiB, {{0, 4096}, {8 * kMiB, 8192}});
  Handle file = kNoHandle;
  ASSERT_EQ(platform.OpenForReading(dir / "f", &file), 0);
  std::uint64_t start = 1, end = 0;
  ASSERT_EQ(platform.FindData(file, 0, &start, &end), 0);
  if (end == 16 * kMiB) {
    platform.Close(file);
    GTEST_SKIP() << "this file system has no holes";
  }
  // A file system may count a little more around the data as data, never less.
  EXPECT_EQ(start, 0u);
  EXPECT_GE(end, 4096u);
  EXPECT_LT(end, 8 * kMiB);
  ASSERT_EQ(platform.FindData(file, end, &start, &end), 0);
  EXPECT_GT(start, 4096u);
  EXPECT_LE(start, 8 * kMiB);
  EXPECT_GE(end, 8 * kMiB + 8192);
  EXPECT_LT(end, 16 * kMiB);
  // Inside a stretch of data, the stretch starts where asked.
  ASSERT_EQ(platform.FindData(file, 8 * kMiB + 100, &start, &end), 0);
  EXPECT_EQ(start, 8 * kMiB + 100);
  // No data left: both are the size, past the end too.
  for (std::uint64_t offset : {end, 16 * kMiB, 20 * kMiB}) {
    ASSERT_EQ(platform.FindData(file, offset, &start, &end), 0);
    EXPECT_EQ(start, 16 * kMiB);
    EXPECT_EQ(end, 16 * kMiB);
  }
  char first[4096];
  std::size_t got = 0;
  ASSERT_EQ(platform.Read(file, first, sizeof first, &got), 0);
  EXPECT_EQ(std::string(first, got), contents.substr(0, 4096));
  platform.Close(file);
}

TEST(PosixPlatformTest, SeekAndSetSizeLeaveHoles) {
  TempDir dir;
  Handle file = kNoHandle;
  std::string path;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &file, &path), 0);
  ASSERT_EQ(platform.Seek(file, 5u << 20), 0);
  ASSERT_EQ(platform.Write(file, "x", 1), 0);
  ASSERT_EQ(platform.SetSize(file, 12u << 20), 0);
  // The position stays after the byte written.
  ASSERT_EQ(platform.Write(file, "y", 1), 0);
  FileInfo info;
  ASSERT_EQ(platform.StatHandle(file, &info), 0);
  EXPECT_EQ(info.size, 12u << 20);
  platform.Close(file);
  std::string expected(12u << 20, '\0');
  expected[5u << 20] = 'x';
  expected[(5u << 20) + 1] = 'y';
  EXPECT_TRUE(ReadFile(path) == expected);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20);
  // A smaller size cuts the file.
  ASSERT_EQ(platform.OpenForWriting(path, &file), 0);
  ASSERT_EQ(platform.Write(file, "abcdef", 6), 0);
  ASSERT_EQ(platform.SetSize(file, 2), 0);
  platform.Close(file);
  EXPECT_EQ(ReadFile(path), "ab");
}

// Affinity belongs to each thread on Linux, and a new thread inherits its creator's: a thread
// of the test's own is held to fewer processors without touching the others.
TEST(PosixPlatformTest, UsableProcessorsFollowTheAffinity) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  EXPECT_EQ(platform.UsableProcessors(), cpus.size());
  for (std::size_t keep : {std::size_t{1}, std::size_t{2}}) {
    if (keep > cpus.size()) break;
    SCOPED_TRACE(::testing::Message() << keep << " processors kept");
    unsigned seen = 0, seenByChild = 0;
    std::thread held([&] {
      cpu_set_t few;
      CPU_ZERO(&few);
      for (std::size_t i = 0; i < keep; ++i) CPU_SET(cpus[i], &few);
      ASSERT_EQ(::sched_setaffinity(0, sizeof few, &few), 0);
      seen = platform.UsableProcessors();
      std::thread([&] { seenByChild = platform.UsableProcessors(); }).join();
    });
    held.join();
    EXPECT_EQ(seen, keep);
    EXPECT_EQ(seenByChild, keep);
  }
}

}  // namespace
}  // namespace corvata
