// What only the POSIX platform does (the rest is in platform/platform_test.cc): permission bits
// and who else may write a file, symbolic links (the log refuses one), pipes, holes that take no
// room, the owner of a temporary file by its process number, the host name, and the processor
// affinity of each thread.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testing/subprocess.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

Platform& platform = SystemPlatform();

TEST(PosixPlatformTest, ALinkIsAnEntryOfItsOwnEvenWhenItDangles) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  std::filesystem::create_directory(dir / "d");
  std::filesystem::create_symlink("d", dir / "l");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_TRUE(platform.Exists(dir / "dangling"));
  FileInfo info;
  ASSERT_EQ(platform.Stat(dir / "l", false, &info), 0);
  EXPECT_EQ(info.type, FileType::kSymlink);
  ASSERT_EQ(platform.Stat(dir / "l", true, &info), 0);
  EXPECT_EQ(info.type, FileType::kDirectory);
  EXPECT_EQ(platform.Stat(dir / "dangling", true, &info), platform.errors().notFound);
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenDirectory(dir.path(), &h), 0);
  std::map<std::string, FileType> seen;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    ASSERT_EQ(platform.ReadDirectory(h, &entry, &atEnd), 0);
    if (atEnd) break;
    ASSERT_EQ(platform.StatAt(h, entry.name, false, &info), 0);
    if (entry.type != FileType::kNone) {
      EXPECT_EQ(entry.type, info.type);
    }
    seen[entry.name] = info.type;
  }
  std::map<std::string, FileType> expected = {{"f", FileType::kRegular},
                                              {"d", FileType::kDirectory},
                                              {"l", FileType::kSymlink},
                                              {"dangling", FileType::kSymlink}};
  EXPECT_EQ(seen, expected);
  // Opening a link to a directory follows it.
  Handle sub = kNoHandle;
  ASSERT_EQ(platform.OpenDirectoryAt(h, "l", &sub), 0);
  platform.CloseDirectory(sub);
  ASSERT_EQ(platform.StatAt(h, "l", true, &info), 0);
  EXPECT_EQ(info.type, FileType::kDirectory);
  platform.CloseDirectory(h);
  // Removing a link leaves what it points to.
  ASSERT_EQ(platform.RemoveFile(dir / "l"), 0);
  EXPECT_TRUE(platform.Exists(dir / "d"));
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
  // ".." after a missing level is never taken back lexically.
  EXPECT_EQ(platform.ResolvePath(dir / "missing/..", &resolved), platform.errors().notFound);
}

TEST(PosixPlatformTest, ALinkBelowTheRootEndsTheWalkAndTheRootItselfIsFollowed) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "t/real");
  fs::create_directories(dir / "outside");
  WriteFile(dir / "outside/f", "x");
  fs::create_symlink(dir / "outside", dir / "t/real/out");
  fs::create_symlink("real", dir / "t/relative");
  fs::create_symlink(dir / "outside/f", dir / "t/tofile");
  fs::create_symlink(dir / "nowhere", dir / "t/dangling");
  fs::create_symlink(dir / "t", dir / "named");
  const struct {
    std::string root;
    const char* below;
    std::string link;  // empty: every level is a directory
  } cases[] = {
      {dir / "t", "real/out/new", dir / "t/real/out"},
      {dir / "t", "relative", dir / "t/relative"},
      {dir / "t", "tofile/x", dir / "t/tofile"},
      {dir / "t", "dangling/x", dir / "t/dangling"},
      // The root is the caller's: a link there is followed, and the walk goes on beneath it.
      {dir / "named", "real/made", ""},
      {dir / "named", "real/out", dir / "named/real/out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " " + c.below);
    std::string link = "stale";
    EXPECT_EQ(platform.ReachDirectoryBeneath(c.root, c.below, true, &link, nullptr), 0);
    EXPECT_EQ(link, c.link);
  }
  // Nothing was made past a link, and nothing where a link led.
  EXPECT_EQ(testing::FilesBelow(dir / "outside"), std::vector<std::string>{"f"});
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(fs::is_directory(dir / "t/real/made"));
}

TEST(PosixPlatformTest, AHeldDirectoryIsReachedEvenAfterALinkTookItsPlace) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "t/a");
  fs::create_directories(dir / "outside");
  std::string link = "stale";
  HeldDirectory held;
  ASSERT_EQ(platform.ReachDirectoryBeneath(dir / "t", "a", false, &link, &held), 0);
  EXPECT_EQ(link, "");
  // The path is pinned to the handle: a caller may keep writing through it without a new walk.
  EXPECT_TRUE(held.pinned);
  // What whoever may write in t can do between the walk and the write.
  fs::rename(dir / "t/a", dir / "t/moved");
  fs::create_directory_symlink(dir / "outside", dir / "t/a");
  Handle file = kNoHandle;
  std::string temporary;
  ASSERT_EQ(platform.CreateTemporaryFile(held.path, &file, &temporary), 0);
  ASSERT_EQ(platform.Close(file), 0);
  ASSERT_EQ(platform.Rename(temporary, held.path + "/placed"), 0);
  EXPECT_EQ(platform.Close(held.handle), 0);
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_EQ(testing::FilesBelow(dir / "t/moved"), std::vector<std::string>{"placed"});
  // Reached again, the link is met.
  HeldDirectory again;
  ASSERT_EQ(platform.ReachDirectoryBeneath(dir / "t", "a", false, &link, &again), 0);
  EXPECT_EQ(link, dir / "t/a");
  EXPECT_EQ(again.handle, kNoHandle);
}

TEST(PosixPlatformTest, ReadOnlyIsTheOwnerWriteBitAndMakeWritableKeepsOtherBits) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  namespace fs = std::filesystem;
  fs::permissions(dir / "f",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_exec);
  FileInfo info;
  ASSERT_EQ(platform.Stat(dir / "f", false, &info), 0);
  EXPECT_TRUE(info.readOnly);
  ASSERT_EQ(platform.MakeWritable(dir / "f"), 0);
  ASSERT_EQ(platform.Stat(dir / "f", false, &info), 0);
  EXPECT_FALSE(info.readOnly);
  EXPECT_EQ(info.mode, 0641u);
}

// Who may change a file: its owner (root and the running user count as no one else) and the
// group and world write bits, root's group aside.
TEST(PosixPlatformTest, WritableByOthersWeighsTheOwnerAndTheWriteBits) {
  TempDir dir;
  const bool root = ::geteuid() == 0;
  static const struct {
    mode_t mode;
    uid_t owner;  // -1: the creator's
    gid_t group;  // -1: the creator's
    bool others;
  } cases[] = {
      {0644, static_cast<uid_t>(-1), static_cast<gid_t>(-1), false},
      {0755, static_cast<uid_t>(-1), static_cast<gid_t>(-1), false},
      {0646, static_cast<uid_t>(-1), static_cast<gid_t>(-1), true},
      {0777, static_cast<uid_t>(-1), static_cast<gid_t>(-1), true},
      {0664, static_cast<uid_t>(-1), 0, false},
      {0664, static_cast<uid_t>(-1), 12345, true},
      {0644, 0, static_cast<gid_t>(-1), false},
      {0644, 12345, static_cast<gid_t>(-1), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string file = dir / ("f" + std::to_string(n++));
    WriteFile(file, "x");
    const bool changesOwner =
        c.owner != static_cast<uid_t>(-1) || c.group != static_cast<gid_t>(-1);
    if (changesOwner && !root) continue;  // only root can give a file away
    if (changesOwner) {
      ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    bool others = !c.others;
    ASSERT_EQ(platform.WritableByOthers(file, &others), 0);
    EXPECT_EQ(others, c.others);
  }
  // A link is followed to what it names.
  ASSERT_EQ(::symlink((dir / "f2").c_str(), (dir / "link").c_str()), 0);
  bool others = false;
  ASSERT_EQ(platform.WritableByOthers(dir / "link", &others), 0);
  EXPECT_TRUE(others);
  EXPECT_EQ(platform.WritableByOthers(dir / "missing", &others), platform.errors().notFound);
}

// An access list may let anyone write while the mode bits say no one else may (the group bits
// are then only its mask): each entry that grants writing, within the mask, to a user or group
// other than root and the running user counts, on a file as on a directory.
TEST(PosixPlatformTest, WritableByOthersReadsThePosixAccessList) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to root's and another group needs root";
  TempDir dir;
  static const struct {
    const char* entries;  // setfacl -n -m
    const char* group;    // the file's group
    bool others;
  } cases[] = {
      {"u:nobody:rw,m::rw", "root", true},
      {"u:nobody:w,m::rwx", "root", true},
      {"g:nogroup:rw,m::rw", "root", true},
      {"u:root:rw,g:root:rw,m::rw", "root", false},
      {"u:nobody:r,g:nogroup:rx,m::rwx", "root", false},
      {"u:nobody:rw,g:nogroup:rw,m::r", "root", false},  // the mask takes the write away
      {"u:root:rw,g::r,m::rw", "nogroup", false},        // group bits rw, yet only root writes
      {"u:root:rw,g::rw,m::rw", "nogroup", true},
      {"u:root:rw,g::rw,m::r", "nogroup", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const bool directory : {false, true}) {
      SCOPED_TRACE(std::string(c.entries) + (directory ? " on a directory" : " on a file"));
      const std::string path = dir / ((directory ? "d" : "f") + std::to_string(n++));
      if (directory) {
        std::filesystem::create_directory(path);
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
      } else {
        WriteFile(path, "x");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
      }
      ASSERT_EQ(RunProcess({"chgrp", c.group, path}, {}).exitStatus, 0);
      ASSERT_EQ(RunProcess({"setfacl", "-n", "-m", c.entries, path}, {}).exitStatus, 0)
          << "setfacl (Debian package acl) is needed";
      bool others = !c.others;
      ASSERT_EQ(platform.WritableByOthers(path, &others), 0);
      EXPECT_EQ(others, c.others);
    }
  }
}

TEST(PosixPlatformTest, OpeningAPipeForReadingFailsAtOnceInsteadOfWaiting) {
  TempDir dir;
  ASSERT_EQ(RunProcess({"mkfifo", dir / "fifo"}, {}).exitStatus, 0);
  Handle h = kNoHandle;
  EXPECT_EQ(platform.OpenForReading(dir / "fifo", &h), platform.errors().invalidArgument);
  EXPECT_EQ(h, kNoHandle);
}

TEST(PosixPlatformTest, TemporaryFilesArePrivateAndCarryTheProcessNumber) {
  TempDir dir;
  Handle h = kNoHandle;
  std::string path;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &h, &path), 0);
  FileInfo info;
  ASSERT_EQ(platform.StatHandle(h, &info), 0);
  EXPECT_EQ(info.mode, 0600u);
  platform.Close(h);
  EXPECT_EQ(TemporaryFileOwner(path.substr(path.rfind('/') + 1), platform.HostName()),
            static_cast<long>(::getpid()));
}

TEST(PosixPlatformTest, AProtectedDirectoryIsWrittenByItsOwnerAlone) {
  TempDir dir;
  const mode_t old = ::umask(0);
  const ErrorCode made = platform.MakeProtectedDirectory(dir / "p");
  const ErrorCode again = platform.MakeProtectedDirectory(dir / "p");
  ::umask(old);
  ASSERT_EQ(made, 0);
  EXPECT_EQ(again, platform.errors().alreadyExists);
  FileInfo info;
  ASSERT_EQ(platform.Stat(dir / "p", false, &info), 0);
  EXPECT_EQ(info.type, FileType::kDirectory);
  EXPECT_EQ(info.mode, 0755u);
}

TEST(PosixPlatformTest, TheHostNameIsTheKernels) {
  std::string kernel = ReadFile("/proc/sys/kernel/hostname");
  while (!kernel.empty() && kernel.back() == '\n') kernel.pop_back();
  EXPECT_EQ(platform.HostName(), kernel);
}

TEST(PosixPlatformTest, TheLogIsNeverOpenedThroughALink) {
  TempDir dir;
  WriteFile(dir / "precious", "keep me\n");
  for (const std::string& pointsTo : {dir / "precious", dir / "missing"}) {
    SCOPED_TRACE(pointsTo);
    std::filesystem::remove(dir / "corvata.log");
    std::filesystem::create_symlink(pointsTo, dir / "corvata.log");
    Handle h = kNoHandle;
    EXPECT_EQ(platform.OpenExclusiveLog(dir / "corvata.log", &h), ELOOP);
    EXPECT_EQ(h, kNoHandle);
    EXPECT_EQ(ReadFile(dir / "precious"), "keep me\n");
    EXPECT_FALSE(platform.Exists(dir / "missing"));
    FileInfo info;
    ASSERT_EQ(platform.Stat(dir / "corvata.log", false, &info), 0);
    EXPECT_EQ(info.type, FileType::kSymlink);
  }
}

// A pipe in the log's or a lock's place would hold open() until someone opened its other end;
// a link would have the run write where it points. Both are refused at once, left as they are.
TEST(PosixPlatformTest, ALogOrALockFileThatIsNoRegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  WriteFile(dir / "precious", "keep me\n");
  enum class Kind { kFifo, kLink, kDanglingLink };
  for (const Kind kind : {Kind::kFifo, Kind::kLink, Kind::kDanglingLink}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string place = dir / "place";
    std::filesystem::remove(place);
    if (kind == Kind::kFifo) {
      ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(kind == Kind::kLink ? dir / "precious" : dir / "missing",
                                      place);
    }
    const int expected = kind == Kind::kFifo ? EINVAL : ELOOP;
    Handle h = kNoHandle;
    EXPECT_EQ(platform.OpenExclusiveLog(place, &h), expected);
    EXPECT_EQ(platform.LockFileIn(dir.path(), "place", true, &h), expected);
    EXPECT_EQ(platform.LockFileIn(dir.path(), "place", false, &h), expected);
    EXPECT_EQ(h, kNoHandle);
    EXPECT_EQ(ReadFile(dir / "precious"), "keep me\n");
    EXPECT_FALSE(platform.Exists(dir / "missing"));
  }
}

TEST(PosixPlatformTest, ALockFileIsItsOwnersAloneAndNamesItsHolder) {
  TempDir dir;
  const std::string lock = dir / ".lock";
  const std::string holder =
      std::to_string(::getpid()) + " " + platform.HostName() + "\n";
  Handle h = kNoHandle;
  ::umask(022);
  ASSERT_EQ(platform.LockFileIn(dir.path(), ".lock", true, &h), 0);
  struct stat st;
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(lock), holder);
  platform.Close(h);
  // One an older run made for everyone to read, with an older holder's longer line, is made
  // the owner's alone and names only the new holder.
  ::chmod(lock.c_str(), 0644);
  WriteFile(lock, "4000000 a-much-longer-host-name-than-this-one\n");
  ASSERT_EQ(platform.LockFileIn(dir.path(), ".lock", false, &h), 0);
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(lock), holder);
  platform.Close(h);
}

TEST(PosixPlatformTest, HolesTakeNoRoomOnTheDisk) {
  TempDir dir;
  Handle file = kNoHandle;
  std::string path;
  ASSERT_EQ(platform.CreateTemporaryFile(dir.path(), &file, &path), 0);
  ASSERT_EQ(platform.Seek(file, 5u << 20), 0);
  ASSERT_EQ(platform.Write(file, "x", 1), 0);
  ASSERT_EQ(platform.SetSize(file, 12u << 20), 0);
  platform.Close(file);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 12 << 20);
  EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20);
}

// Affinity belongs to each thread on Linux, and a new thread inherits its creator's: a thread
// of the test's own is held to fewer processors without touching the others.
TEST(PosixPlatformTest, TheFileSystemOfAnOpenFileIsSyncedAndABadHandleRefused) {
  testing::TempDir dir;
  Platform& platform = SystemPlatform();
  Handle file = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(dir / "f", &file), 0);
  EXPECT_EQ(platform.Write(file, "data", 4), 0);
  EXPECT_EQ(platform.SyncFileSystem(file), 0);
  EXPECT_EQ(platform.Close(file), 0);
  EXPECT_EQ(platform.SyncFileSystem(file), EBADF);
}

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
