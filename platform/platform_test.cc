// What every Platform promises (platform/platform.h), on the real disk of the system the tests
// were built for, with its own separator. Each system's own file keeps only what the other
// system does differently: permission bits and links, attributes and devices.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "fs/path_syntax.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

Platform& platform = SystemPlatform();

// The last level of path, as the system writes it.
std::string NameOf(const std::string& path) {
  return path.substr(path.rfind(NativeSyntax().preferred) + 1);
}

std::string ReadAll(Handle file) {
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while (platform.Read(file, buffer, sizeof buffer, &got) == 0 && got > 0) text.append(buffer, got);
  return text;
}

std::string ReadAll(const std::string& path) {
  Handle h = kNoHandle;
  if (platform.OpenForReading(path, &h) != 0) return "(unreadable)";
  std::string text = ReadAll(h);
  platform.Close(h);
  return text;
}

void WriteNew(const std::string& path, const std::string& contents) {
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(path, &h), 0) << path;
  ASSERT_EQ(platform.Write(h, contents.data(), contents.size()), 0);
  ASSERT_EQ(platform.Close(h), 0);
}

// The entries of an open directory by name, with what StatAt says of each.
std::map<std::string, FileType> Entries(Handle dir) {
  std::map<std::string, FileType> seen;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    EXPECT_EQ(platform.ReadDirectory(dir, &entry, &atEnd), 0);
    if (atEnd) break;
    FileInfo info;
    EXPECT_EQ(platform.StatAt(dir, entry.name, false, &info), 0) << entry.name;
    // A directory that says what an entry is says what StatAt says.
    if (entry.type != FileType::kNone) {
      EXPECT_EQ(entry.type, info.type) << entry.name;
    }
    seen[entry.name] = info.type;
  }
  return seen;
}

// ---- Entries by path

TEST(PlatformTest, EveryMissingEntryIsNotFoundAndEveryExistingOneAlreadyExists) {
  TempDir dir;
  const Errors& errors = platform.errors();
  ASSERT_EQ(platform.MakeDirectory(dir / "a"), 0);
  WriteNew(dir / "f", "f");
  FileInfo info;
  Handle h = kNoHandle;
  std::string resolved;
  // A missing entry and a missing directory on the way to it are one answer (Windows tells them
  // apart), whatever the call.
  const struct {
    const char* call;
    ErrorCode got;
    ErrorCode expected;
  } cases[] = {
      {"Stat of a missing entry", platform.Stat(dir / "missing", false, &info), errors.notFound},
      {"Stat below a missing directory", platform.Stat(dir / "missing/f", false, &info),
       errors.notFound},
      {"OpenForReading", platform.OpenForReading(dir / "missing", &h), errors.notFound},
      {"OpenForWriting", platform.OpenForWriting(dir / "missing/f", &h), errors.notFound},
      {"MakeDirectory below a missing one", platform.MakeDirectory(dir / "a/b/c"), errors.notFound},
      {"MakeDirectory again", platform.MakeDirectory(dir / "a"), errors.alreadyExists},
      {"MakeDirectory over a file", platform.MakeDirectory(dir / "f"), errors.alreadyExists},
      {"RemoveFile", platform.RemoveFile(dir / "missing"), errors.notFound},
      {"RemoveEmptyDirectory", platform.RemoveEmptyDirectory(dir / "missing"), errors.notFound},
      {"Rename", platform.Rename(dir / "missing", dir / "g"), errors.notFound},
      {"ResolvePath", platform.ResolvePath(dir / "missing", &resolved), errors.notFound},
      {"OpenDirectory", platform.OpenDirectory(dir / "missing", &h), errors.notFound},
      {"OpenForReading a directory", platform.OpenForReading(dir / "a", &h), errors.isDirectory},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.call;
  // Output parameters are written only on success.
  EXPECT_EQ(h, kNoHandle);
  EXPECT_TRUE(resolved.empty());
  EXPECT_EQ(info.type, FileType::kNone);
}

TEST(PlatformTest, ExistsCountsFilesAndDirectoriesOnly) {
  TempDir dir;
  WriteNew(dir / "f", "x");
  EXPECT_TRUE(platform.Exists(dir / "f"));
  EXPECT_TRUE(platform.Exists(dir.path()));
  EXPECT_FALSE(platform.Exists(dir / "missing"));
  EXPECT_FALSE(platform.Exists(dir / "f/below a file"));
  EXPECT_FALSE(platform.Exists(""));
}

TEST(PlatformTest, StatTellsTypeSizeAndIdentityByPathAndByHandle) {
  TempDir dir;
  WriteNew(dir / "f", "12345");
  ASSERT_EQ(platform.MakeDirectory(dir / "d"), 0);
  FileInfo file, directory;
  ASSERT_EQ(platform.Stat(dir / "f", false, &file), 0);
  EXPECT_EQ(file.type, FileType::kRegular);
  EXPECT_EQ(file.size, 5u);
  EXPECT_FALSE(file.readOnly);
  ASSERT_EQ(platform.Stat(dir / "d", true, &directory), 0);
  EXPECT_EQ(directory.type, FileType::kDirectory);
  EXPECT_NE(directory.inode, file.inode);
  // An open directory is the same one.
  Handle h = kNoHandle;
  FileInfo open;
  ASSERT_EQ(platform.OpenDirectory(dir / "d", &h), 0);
  ASSERT_EQ(platform.StatDirectory(h, &open), 0);
  platform.CloseDirectory(h);
  EXPECT_EQ(open.type, FileType::kDirectory);
  EXPECT_EQ(open.device, directory.device);
  EXPECT_EQ(open.inode, directory.inode);
}

TEST(PlatformTest, ModificationTimeAndIdentityTravelThroughHandles) {
  TempDir dir;
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(dir / "f", &h), 0);
  // A time on the 100-nanosecond grid that Windows file times keep.
  const std::int64_t when = 1234567890123456700LL;
  ASSERT_EQ(platform.SetModifiedTime(h, when), 0);
  platform.Close(h);
  FileInfo byPath, again;
  ASSERT_EQ(platform.Stat(dir / "f", true, &byPath), 0);
  EXPECT_EQ(byPath.modifiedNs, when);
  ASSERT_EQ(platform.OpenForReading(dir / "f", &h), 0);
  ASSERT_EQ(platform.StatHandle(h, &again), 0);
  platform.Close(h);
  EXPECT_EQ(again.modifiedNs, when);
  EXPECT_EQ(again.device, byPath.device);
  EXPECT_EQ(again.inode, byPath.inode);
  WriteNew(dir / "other", "y");
  ASSERT_EQ(platform.Stat(dir / "other", true, &again), 0);
  EXPECT_NE(again.inode, byPath.inode);
}

// The change time cannot be put back: writing a file and setting its modification time back
// leaves the one moved and the other as it was. The clock's tick may be coarse, so the test
// waits until the time it reads has moved past the first.
TEST(PlatformTest, TheChangeTimeMovesWhenTheFileChangesWhateverItsModificationTime) {
  TempDir dir;
  const std::int64_t when = 1234567890123456700LL;
  const auto writeAt = [&](const std::string& contents) {
    Handle h = kNoHandle;
    ASSERT_EQ(platform.OpenForWriting(dir / "f", &h), 0);
    ASSERT_EQ(platform.Write(h, contents.data(), contents.size()), 0);
    ASSERT_EQ(platform.SetModifiedTime(h, when), 0);
    ASSERT_EQ(platform.Close(h), 0);
  };
  writeAt("12345");
  FileInfo placed, byHandle;
  ASSERT_EQ(platform.Stat(dir / "f", false, &placed), 0);
  ASSERT_NE(placed.changedNs, 0);
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForReading(dir / "f", &h), 0);
  ASSERT_EQ(platform.StatHandle(h, &byHandle), 0);
  platform.Close(h);
  EXPECT_EQ(byHandle.changedNs, placed.changedNs);
  FileInfo edited;
  for (int attempt = 0; attempt < 200; ++attempt) {
    platform.Sleep(std::chrono::milliseconds(10));
    writeAt("54321");
    ASSERT_EQ(platform.Stat(dir / "f", false, &edited), 0);
    if (edited.changedNs != placed.changedNs) break;
  }
  EXPECT_EQ(edited.modifiedNs, when);
  EXPECT_EQ(edited.size, placed.size);
  EXPECT_GT(edited.changedNs, placed.changedNs);
}

TEST(PlatformTest, ReadOnlyIsTheOwnerWriteBitAndMakeWritableClearsIt) {
  TempDir dir;
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(dir / "f", &h), 0);
  FileInfo info;
  // SetMode carries the owner's write bit, on an open file.
  ASSERT_EQ(platform.SetMode(h, 0444), 0);
  ASSERT_EQ(platform.StatHandle(h, &info), 0);
  EXPECT_TRUE(info.readOnly);
  EXPECT_EQ(info.mode & 0200, 0u);
  ASSERT_EQ(platform.SetMode(h, 0644), 0);
  ASSERT_EQ(platform.StatHandle(h, &info), 0);
  EXPECT_FALSE(info.readOnly);
  EXPECT_EQ(info.mode & 0600, 0600u);
  ASSERT_EQ(platform.SetMode(h, 0444), 0);
  platform.Close(h);
  ASSERT_EQ(platform.Stat(dir / "f", false, &info), 0);
  EXPECT_TRUE(info.readOnly);
  ASSERT_EQ(platform.MakeWritable(dir / "f"), 0);
  ASSERT_EQ(platform.Stat(dir / "f", false, &info), 0);
  EXPECT_FALSE(info.readOnly);
  EXPECT_EQ(info.mode & 0200, 0200u);
}

TEST(PlatformTest, RenameReplacesAnExistingFileAndRefusesADirectory) {
  TempDir dir;
  WriteNew(dir / "new", "new");
  WriteNew(dir / "old", "old");
  ASSERT_EQ(platform.Rename(dir / "new", dir / "old"), 0);
  EXPECT_EQ(ReadAll(dir / "old"), "new");
  EXPECT_FALSE(platform.Exists(dir / "new"));
  ASSERT_EQ(platform.MakeDirectory(dir / "d"), 0);
  WriteNew(dir / "f", "f");
  EXPECT_NE(platform.Rename(dir / "f", dir / "d"), 0);
  EXPECT_EQ(ReadAll(dir / "f"), "f");
  EXPECT_TRUE(platform.Exists(dir / "d"));
  // A directory moves with what it holds.
  WriteNew(dir / "d/inside", "i");
  ASSERT_EQ(platform.Rename(dir / "d", dir / "e"), 0);
  EXPECT_EQ(ReadAll(dir / "e/inside"), "i");
  EXPECT_FALSE(platform.Exists(dir / "d"));
}

TEST(PlatformTest, FilesAndDirectoriesAreRemovedEachByItsOwnCall) {
  TempDir dir;
  ASSERT_EQ(platform.MakeDirectory(dir / "d"), 0);
  WriteNew(dir / "d/f", "f");
  EXPECT_NE(platform.RemoveFile(dir / "d"), 0);
  EXPECT_NE(platform.RemoveEmptyDirectory(dir / "d"), 0);  // it holds f
  EXPECT_NE(platform.RemoveEmptyDirectory(dir / "d/f"), 0);
  EXPECT_EQ(ReadAll(dir / "d/f"), "f");
  ASSERT_EQ(platform.RemoveFile(dir / "d/f"), 0);
  EXPECT_FALSE(platform.Exists(dir / "d/f"));
  ASSERT_EQ(platform.RemoveEmptyDirectory(dir / "d"), 0);
  EXPECT_FALSE(platform.Exists(dir / "d"));
}

TEST(PlatformTest, CurrentDirectoryAndResolvePathAreAbsolute) {
  TempDir dir;
  std::string cwd;
  ASSERT_EQ(platform.CurrentDirectory(&cwd), 0);
  const std::u8string current = std::filesystem::current_path().u8string();
  EXPECT_EQ(cwd, std::string(current.begin(), current.end()));
  ASSERT_EQ(platform.MakeDirectory(dir / "real"), 0);
  ASSERT_EQ(platform.MakeDirectory(dir / "real/sub"), 0);
  std::string real, resolved;
  ASSERT_EQ(platform.ResolvePath(dir / "real", &real), 0);
  EXPECT_TRUE(std::filesystem::path(real).is_absolute()) << real;
  EXPECT_EQ(NameOf(real), "real");
  ASSERT_EQ(platform.ResolvePath(dir / "real/sub/..", &resolved), 0);
  EXPECT_EQ(resolved, real);
  ASSERT_EQ(platform.ResolvePath(dir / "real/./sub", &resolved), 0);
  EXPECT_EQ(resolved, real + NativeSyntax().preferred + "sub");
}

TEST(PlatformTest, ReachingADirectoryBeneathMakesItsLevelsOrSaysWhichOneIsInTheWay) {
  TempDir dir;
  const Errors& errors = platform.errors();
  ASSERT_EQ(platform.MakeDirectory(dir / "t"), 0);
  WriteNew(dir / "t/file", "f");
  const std::string root = dir / "t";
  const struct {
    const char* below;  // with '/' as the separator; made native below
    bool create;
    ErrorCode error;
    const char* made;  // a directory that must exist afterwards, or nothing
  } cases[] = {
      {"", false, 0, nullptr},
      {"a/b/c", true, 0, "t/a/b/c"},
      {"a/b/c", false, 0, "t/a/b/c"},
      {"a//./b/", false, 0, "t/a/b"},
      {"missing/x", false, errors.notFound, nullptr},
      {"file", true, errors.notDirectory, nullptr},
      {"file/x", true, errors.notDirectory, nullptr},
      {"a/../../t/a", true, errors.invalidArgument, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.below);
    std::string link = "stale";
    const ErrorCode error =
        platform.ReachDirectoryBeneath(root, testing::Native(c.below), c.create, &link, nullptr);
    EXPECT_EQ(error, c.error);
    // Written only on success.
    EXPECT_EQ(link, error == 0 ? "" : "stale");
    if (c.made != nullptr) {
      FileInfo info;
      ASSERT_EQ(platform.Stat(dir / c.made, true, &info), 0);
      EXPECT_EQ(info.type, FileType::kDirectory);
    }
  }
  EXPECT_FALSE(platform.Exists(dir / "t/missing"));
  std::string link;
  EXPECT_EQ(platform.ReachDirectoryBeneath(dir / "missing", "a", true, &link, nullptr),
            errors.notFound);
  EXPECT_FALSE(platform.Exists(dir / "missing"));
  EXPECT_EQ(platform.ReachDirectoryBeneath(dir / "t/file", "", true, &link, nullptr),
            errors.notDirectory);
  // Held, the directory reached is open, and its path names it for a file made there.
  HeldDirectory held;
  ASSERT_EQ(platform.ReachDirectoryBeneath(root, testing::Native("a/b"), false, &link, &held), 0);
  ASSERT_NE(held.handle, kNoHandle);
  WriteNew(held.path + NativeSyntax().preferred + "made", "m");
  EXPECT_EQ(ReadAll(dir / "t/a/b/made"), "m");
  EXPECT_EQ(platform.Close(held.handle), 0);
  // Nothing is held when the walk fails.
  HeldDirectory none;
  EXPECT_EQ(platform.ReachDirectoryBeneath(root, "file", true, &link, &none), errors.notDirectory);
  EXPECT_EQ(none.handle, kNoHandle);
}

// ---- Files

TEST(PlatformTest, WritingEmptiesAFileAndReadingGoesFromStartToEnd) {
  TempDir dir;
  WriteNew(dir / "f", "a longer older text");
  WriteNew(dir / "f", "new");
  EXPECT_EQ(ReadFile(dir / "f"), "new");
  // Larger than any one read, so that the reads go on where the last one stopped.
  std::string big;
  for (int i = 0; big.size() < 100000; ++i) big += std::to_string(i) + ",";
  WriteNew(dir / "big", big);
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForReading(dir / "big", &h), 0);
  EXPECT_EQ(ReadAll(h), big);
  std::size_t got = 1;
  char byte;
  ASSERT_EQ(platform.Read(h, &byte, 1, &got), 0);
  EXPECT_EQ(got, 0u);  // at the end
  platform.Close(h);
}

TEST(PlatformTest, ReadAtLeavesThePositionOfAFileBeingWritten) {
  TempDir dir;
  Handle h = kNoHandle;
  std::string path;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &h, &path), 0);
  ASSERT_EQ(platform.Write(h, "0123456789", 10), 0);
  char buffer[16];
  std::size_t got = 0;
  ASSERT_EQ(platform.ReadAt(h, 3, buffer, 4, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "3456");
  ASSERT_EQ(platform.ReadAt(h, 8, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "89");
  for (std::uint64_t offset : {10u, 50u}) {
    got = 1;
    ASSERT_EQ(platform.ReadAt(h, offset, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 0u) << offset;
  }
  // The next write goes where the last one ended.
  ASSERT_EQ(platform.Write(h, "ab", 2), 0);
  platform.Close(h);
  EXPECT_EQ(ReadFile(path), "0123456789ab");
}

TEST(PlatformTest, SeekAndSetSizeExtendWithZerosAndKeepThePosition) {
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
  // A smaller size cuts the file.
  ASSERT_EQ(platform.OpenForWriting(path, &file), 0);
  ASSERT_EQ(platform.Write(file, "abcdef", 6), 0);
  ASSERT_EQ(platform.SetSize(file, 2), 0);
  platform.Close(file);
  EXPECT_EQ(ReadFile(path), "ab");
}

TEST(PlatformTest, SyncingAndStartingTheWritebackKeepTheData) {
  TempDir dir;
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(dir / "f", &h), 0);
  ASSERT_EQ(platform.Write(h, "durable", 7), 0);
  EXPECT_EQ(platform.StartWriteback(h), 0);
  EXPECT_EQ(platform.SyncData(h), 0);
  EXPECT_EQ(platform.Close(h), 0);
  EXPECT_EQ(platform.SyncDirectory(dir.path()), 0);
  EXPECT_EQ(ReadFile(dir / "f"), "durable");
}

TEST(PlatformTest, CopyInKernelCopiesOrFailsBeforeWritingAnything) {
  TempDir dir;
  const std::string contents = testing::WriteSparseFile(dir / "from", 300000, {{0, 300000}});
  Handle from = kNoHandle, to = kNoHandle;
  ASSERT_EQ(platform.OpenForReading(dir / "from", &from), 0);
  ASSERT_EQ(platform.OpenForWriting(dir / "to", &to), 0);
  const ErrorCode error = platform.CopyInKernel(from, to, contents.size());
  const Errors& errors = platform.errors();
  if (error == 0) {
    // Both positions moved past what was copied.
    ASSERT_EQ(platform.Write(to, "!", 1), 0);
    EXPECT_EQ(ReadAll(from), "");
  } else {
    const std::set<ErrorCode> fallback = {errors.notSupported, errors.crossDevice,
                                          errors.invalidArgument};
    EXPECT_EQ(fallback.count(error), 1u) << error;
    FileInfo info;
    ASSERT_EQ(platform.StatHandle(to, &info), 0);
    EXPECT_EQ(info.size, 0u);
    // Nothing moved: the caller copies from where it was.
    const std::string read = ReadAll(from);
    EXPECT_TRUE(read == contents);
    ASSERT_EQ(platform.Write(to, read.data(), read.size()), 0);
    ASSERT_EQ(platform.Write(to, "!", 1), 0);
  }
  platform.Close(from);
  platform.Close(to);
  EXPECT_TRUE(ReadFile(dir / "to") == contents + "!");
}

TEST(PlatformTest, FindDataReportsTheStretchesBetweenHolesAndLeavesThePosition) {
  TempDir dir;
  constexpr std::uint64_t kMiB = 1u << 20;
  const std::string contents =
      testing::WriteSparseFile(dir / "f", 16 * kMiB, {{0, 4096}, {8 * kMiB, 8192}});
  Handle file = kNoHandle;
  ASSERT_EQ(platform.OpenForReading(dir / "f", &file), 0);
  std::uint64_t start = 1, end = 0;
  const ErrorCode error = platform.FindData(file, 0, &start, &end);
  char first[4096];
  std::size_t got = 0;
  if (error != 0) {
    // Then every byte counts as data, and the file reads as it is.
    EXPECT_EQ(error, platform.errors().notSupported);
    ASSERT_EQ(platform.Read(file, first, sizeof first, &got), 0);
    EXPECT_EQ(std::string(first, got), contents.substr(0, 4096));
    platform.Close(file);
    return;
  }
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
  ASSERT_EQ(platform.Read(file, first, sizeof first, &got), 0);
  EXPECT_EQ(std::string(first, got), contents.substr(0, 4096));
  platform.Close(file);
}

TEST(PlatformTest, TheLogIsRefusedToASecondOpenerAndKeepsTheFirstOnesLines) {
  TempDir dir;
  const std::string log = dir / "corvata.log";
  WriteNew(log, "an older run\n");
  Handle first = kNoHandle;
  ASSERT_EQ(platform.OpenExclusiveLog(log, &first), 0);
  ASSERT_EQ(platform.Write(first, "kept\n", 5), 0);
  Handle second = kNoHandle;
  EXPECT_EQ(platform.OpenExclusiveLog(log, &second), platform.errors().busy);
  EXPECT_EQ(second, kNoHandle);
  platform.Close(first);
  EXPECT_EQ(ReadFile(log), "kept\n");
  // A missing log is made.
  ASSERT_EQ(platform.OpenExclusiveLog(dir / "new.log", &first), 0);
  platform.Close(first);
  EXPECT_TRUE(platform.Exists(dir / "new.log"));
}

TEST(PlatformTest, ALockFileIsRefusedToASecondHolderUntilClosed) {
  TempDir dir;
  const std::string locked = dir / "target";
  ASSERT_EQ(platform.MakeDirectory(locked), 0);
  WriteNew(dir / "target/kept.txt", "kept");
  Handle first = kNoHandle;
  // Without create, a missing lock file is no lock, and nothing is made.
  EXPECT_EQ(platform.LockFileIn(locked, ".lock", false, &first), platform.errors().notFound);
  EXPECT_FALSE(platform.Exists(dir / "target/.lock"));
  ASSERT_EQ(platform.LockFileIn(locked, ".lock", true, &first), 0);
  Handle second = kNoHandle;
  EXPECT_EQ(platform.LockFileIn(locked, ".lock", true, &second), platform.errors().busy);
  EXPECT_EQ(platform.LockFileIn(locked, ".lock", false, &second), platform.errors().busy);
  EXPECT_EQ(second, kNoHandle);
  // Another directory is another lock, and the locked one is still written as ever.
  ASSERT_EQ(platform.MakeDirectory(dir / "other"), 0);
  Handle other = kNoHandle;
  ASSERT_EQ(platform.LockFileIn(dir / "other", ".lock", true, &other), 0);
  platform.Close(other);
  WriteNew(dir / "target/new.txt", "new");
  platform.Close(first);
  ASSERT_EQ(platform.LockFileIn(locked, ".lock", true, &second), 0);
  platform.Close(second);
  EXPECT_EQ(ReadAll(dir / "target/kept.txt"), "kept");
  Handle listed = kNoHandle;
  ASSERT_EQ(platform.OpenDirectory(locked, &listed), 0);
  std::map<std::string, FileType> left = Entries(listed);
  platform.CloseDirectory(listed);
  left.erase(".lock");  // kept on some systems, gone with its last holder on others
  EXPECT_EQ(left, (std::map<std::string, FileType>{{"kept.txt", FileType::kRegular},
                                                   {"new.txt", FileType::kRegular}}));
  // A missing directory, a file and a directory in the lock's place are no lock.
  EXPECT_NE(platform.LockFileIn(dir / "missing", ".lock", true, &second), 0);
  EXPECT_NE(platform.LockFileIn(dir / "target/kept.txt", ".lock", true, &second), 0);
  EXPECT_NE(platform.LockFileIn(dir.path(), "target", true, &second), 0);
}

TEST(PlatformTest, TemporaryFilesAreUniqueAndNamedForTheirProcess) {
  TempDir dir;
  Handle a = kNoHandle, b = kNoHandle;
  std::string pa, pb;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &a, &pa), 0);
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &b, &pb), 0);
  EXPECT_NE(pa, pb);
  for (const std::string& path : {pa, pb}) {
    const std::string name = NameOf(path);
    EXPECT_EQ(path, dir / name);
    EXPECT_EQ(name.substr(0, 9), ".corvata-");
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // This machine's name and a running process: the clean-up of leftovers never takes it.
    EXPECT_EQ(name.substr(0, 9 + HostNamePart(platform.HostName()).size() + 1),
              ".corvata-" + HostNamePart(platform.HostName()) + "-");
    EXPECT_TRUE(platform.ProcessExists(TemporaryFileOwner(name, platform.HostName()))) << name;
    EXPECT_EQ(TemporaryFileOwner(name, platform.HostName() + "x"), -1) << name;
  }
  EXPECT_EQ(TemporaryFileOwner(NameOf(pa), platform.HostName()),
            TemporaryFileOwner(NameOf(pb), platform.HostName()));
  EXPECT_EQ(TemporaryFileOwner("plain.txt", platform.HostName()), -1);
  EXPECT_FALSE(platform.ProcessExists(-1));
  // Open for reading and writing both.
  ASSERT_EQ(platform.Write(a, "abc", 3), 0);
  char buffer[4];
  std::size_t got = 0;
  ASSERT_EQ(platform.ReadAt(a, 0, buffer, sizeof buffer, &got), 0);
  EXPECT_EQ(std::string(buffer, got), "abc");
  platform.Close(a);
  platform.Close(b);
}

TEST(PlatformTest, ANamelessFileLeavesNothingUntilItIsNamed) {
  TempDir dir;
  Handle h = kNoHandle;
  const ErrorCode error = platform.CreateNamelessFile(dir.path(), &h);
  if (error != 0) {
    const Errors& errors = platform.errors();
    const std::set<ErrorCode> cannot = {errors.notSupported, errors.invalidArgument,
                                        errors.isDirectory};
    EXPECT_EQ(cannot.count(error), 1u) << error;
    EXPECT_EQ(h, kNoHandle);
    EXPECT_TRUE(testing::FilesBelow(dir.path()).empty());
    return;
  }
  ASSERT_EQ(platform.Write(h, "data", 4), 0);
  EXPECT_TRUE(testing::FilesBelow(dir.path()).empty());
  std::string path;
  ASSERT_EQ(platform.NameNamelessFile(h, dir.path(), &path), 0);
  EXPECT_EQ(path, dir / NameOf(path));
  EXPECT_TRUE(platform.ProcessExists(TemporaryFileOwner(NameOf(path), platform.HostName())));
  FileInfo info;
  ASSERT_EQ(platform.StatHandle(h, &info), 0);
  EXPECT_EQ(info.mode & 077, 0u);  // the owner's only
  platform.Close(h);
  EXPECT_EQ(ReadFile(path), "data");
}

// A nameless file takes a name of its own only where nothing has it: a file there stays as it
// was, and the nameless one can still be named.
TEST(PlatformTest, ANamelessFileTakesAFreeNameDirectly) {
  TempDir dir;
  Handle h = kNoHandle;
  if (platform.CreateNamelessFile(dir.path(), &h) != 0) {
    EXPECT_EQ(platform.LinkNamelessFile(h, dir / "target"), platform.errors().notSupported);
    GTEST_SKIP() << "this file system makes no nameless files";
  }
  ASSERT_EQ(platform.Write(h, "new", 3), 0);
  WriteNew(dir / "taken", "old");
  EXPECT_NE(platform.LinkNamelessFile(h, dir / "taken"), 0);
  EXPECT_EQ(ReadFile(dir / "taken"), "old");
  ASSERT_EQ(platform.LinkNamelessFile(h, dir / "target"), 0);
  platform.Close(h);
  EXPECT_EQ(ReadFile(dir / "target"), "new");
  EXPECT_EQ(testing::FilesBelow(dir.path()), (std::vector<std::string>{"taken", "target"}));
}

// ---- Directories

TEST(PlatformTest, EnumerationSkipsDotsReportsTypesAndKeepsUtf8Names) {
  TempDir dir;
  const std::string unicode = "\xC3\xA8 \xE2\x82\xAC \xE6\xBC\xA2.txt";  // è € 漢
  WriteNew(dir / "f", "x");
  WriteNew(dir / unicode, "u");
  ASSERT_EQ(platform.MakeDirectory(dir / "d"), 0);
  WriteNew(dir / "d/inner", "i");
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenDirectory(dir.path(), &h), 0);
  const std::map<std::string, FileType> expected = {
      {"f", FileType::kRegular}, {unicode, FileType::kRegular}, {"d", FileType::kDirectory}};
  EXPECT_EQ(Entries(h), expected);
  // At the end it stays at the end.
  DirEntry entry{"untouched", FileType::kOther};
  bool atEnd = false;
  ASSERT_EQ(platform.ReadDirectory(h, &entry, &atEnd), 0);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(entry.name, "untouched");
  EXPECT_EQ(entry.type, FileType::kOther);
  // A subdirectory opened by its name in its parent.
  Handle sub = kNoHandle;
  ASSERT_EQ(platform.OpenDirectoryAt(h, "d", &sub), 0);
  EXPECT_EQ(Entries(sub), (std::map<std::string, FileType>{{"inner", FileType::kRegular}}));
  platform.CloseDirectory(sub);
  EXPECT_NE(platform.OpenDirectoryAt(h, "missing", &sub), 0);
  FileInfo info;
  ASSERT_EQ(platform.StatAt(h, unicode, true, &info), 0);
  EXPECT_EQ(info.size, 1u);
  EXPECT_EQ(platform.StatAt(h, "missing", false, &info), platform.errors().notFound);
  platform.CloseDirectory(h);
  EXPECT_EQ(ReadAll(dir / unicode), "u");
  EXPECT_EQ(ReadFile(dir / unicode), "u");  // the name on the disk is the one written
}

// Paths longer than the system takes in one call work for every call that takes a path, an
// absolute one and one relative to the current directory.
TEST(PlatformTest, PathsLongerThanOneCallTakesWork) {
  TempDir dir;
  const std::string level(100, 'd');
  std::vector<std::string> levels;
  std::string path = dir.path();
  while (path.size() < testing::kLongPathLength) {
    path += NativeSyntax().preferred + level;
    ASSERT_EQ(platform.MakeDirectory(path), 0) << path.size();
    levels.push_back(path);
  }
  const std::string file = path + NativeSyntax().preferred + "f.txt";
  WriteNew(file, "deep");
  FileInfo info;
  ASSERT_EQ(platform.Stat(file, false, &info), 0);
  EXPECT_EQ(info.size, 4u);
  EXPECT_EQ(ReadAll(file), "deep");
  Handle h = kNoHandle;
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
  // A relative one, against the current directory.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(std::u8string(dir.path().begin(), dir.path().end()));
  const std::string relative = file.substr(dir.path().size() + 1);
  EXPECT_EQ(ReadAll(relative), "");
  WriteNew(relative, "relative");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ReadAll(file), "relative");
  EXPECT_EQ(platform.RemoveFile(file), 0);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    EXPECT_EQ(platform.RemoveEmptyDirectory(*it), 0);
  }
}

// ---- Process

TEST(PlatformTest, TheProcessKnowsItsEnvironmentClockAndProcessors) {
  EXPECT_EQ(platform.Environment("CORVATA_TEST_UNSET"), std::nullopt);
  const std::optional<std::string> path = platform.Environment("PATH");
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(path->empty());
  EXPECT_GE(platform.UsableProcessors(), 1u);
  const std::int64_t before = platform.MonotonicMillis();
  platform.Sleep(std::chrono::milliseconds(50));
  const std::int64_t after = platform.MonotonicMillis();
  EXPECT_GE(after - before, 30);
  EXPECT_FALSE(platform.ProgramDirectory().empty());
  EXPECT_TRUE(std::filesystem::path(platform.ProgramDirectory()).is_absolute());
  EXPECT_FALSE(platform.HostName().empty());
  EXPECT_EQ(platform.HostName(), platform.HostName());
}

// The test's streams go to a file or a pipe when it runs under the test driver: the width is
// then the default; a terminal reports its own.
TEST(PlatformTest, AStreamThatIsNoTerminalHasTheDefaultWidth) {
  for (Stream stream : {Stream::kOutput, Stream::kError}) {
    if (platform.IsTerminal(stream)) {
      EXPECT_GE(platform.TerminalWidth(stream), 1u);
    } else {
      EXPECT_EQ(platform.TerminalWidth(stream), Platform::kDefaultTerminalWidth);
    }
  }
}

}  // namespace
}  // namespace corvata
