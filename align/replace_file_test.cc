#include "align/replace_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "align/replace_file_test_support.h"
#include "base/corvata_exception.h"
#include "fingerprint/crc32.h"
#include "testing/fault_injecting_platform.h"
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

// True when the file system of dir makes nameless files (most local ones do).
bool HasNamelessFiles(const std::string& dir) {
  fs::create_directories(dir);
  Handle h = kNoHandle;
  if (SystemPlatform().CreateNamelessFile(dir, &h) != 0) return false;
  File(SystemPlatform(), h).Close();
  return true;
}

// A file system without nameless files: the copy goes through a hidden named one.
class NoNamelessFiles : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  ErrorCode CreateNamelessFile(const std::string&, Handle*) override {
    return errors().notSupported;
  }
};

class ReplaceFileTest : public ::testing::Test {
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

TEST_F(ReplaceFileTest, RefusesWhatMayNotBeReplacedAndLeavesItAsItWas) {
  const Errors& errors = platform.errors();
  enum class Setup { kReadOnly, kDirectory, kSamePath, kNoSource, kNoDirectory };
  static const struct {
    Setup setup;
    const char* what;
  } cases[] = {
      {Setup::kReadOnly, "read-only target"},
      {Setup::kDirectory, "directory at the target"},
      {Setup::kSamePath, "target is the source"},
      {Setup::kNoSource, "missing source"},
      {Setup::kNoDirectory, "missing target directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    std::string from = fresh / "src/f";
    std::string to = fresh / "dst/f";
    WriteFile(from, "new contents");
    WriteFile(to, "old contents");
    ErrorCode expected = 0;
    switch (c.setup) {
      case Setup::kReadOnly:
        fs::permissions(to, fs::perms::owner_read | fs::perms::group_read);
        expected = errors.accessDenied;
        break;
      case Setup::kDirectory:
        fs::remove(to);
        fs::create_directories(to + "/inside");
        expected = errors.isDirectory;
        break;
      case Setup::kSamePath:
        to = from;
        expected = errors.invalidArgument;
        break;
      case Setup::kNoSource:
        fs::remove(from);
        expected = errors.notFound;
        break;
      case Setup::kNoDirectory:
        to = fresh / "missing/f";
        expected = errors.notFound;
        break;
    }
    const auto before = EntriesOf(fresh / "dst");
    const std::string oldTarget = fs::is_regular_file(to) ? ReadFile(to) : "";
    FileInfo oldInfo;
    platform.Stat(to, false, &oldInfo);

    EXPECT_EQ(ReplaceByCopy(platform, from, to), expected);
    EXPECT_EQ(EntriesOf(fresh / "dst"), before);
    EXPECT_EQ(EntriesOf(fresh / "src"), c.setup == Setup::kNoSource
                                            ? std::vector<std::string>{}
                                            : std::vector<std::string>{"f"});
    FileInfo info;
    platform.Stat(to, false, &info);
    EXPECT_EQ(info.type, oldInfo.type);
    EXPECT_EQ(info.mode, oldInfo.mode);
    EXPECT_EQ(info.inode, oldInfo.inode);
    if (fs::is_regular_file(to)) {
      EXPECT_EQ(ReadFile(to), oldTarget);
    }
  }
}

TEST_F(ReplaceFileTest, AFailureAtAnyStepLeavesTheOldTargetAndNoTemporaryFile) {
  static const struct {
    CallKind kind;
    int nth;
  } cases[] = {
      {CallKind::kOpen, 2},   // the temporary file
      {CallKind::kWrite, 1},  // the data, in the kernel
      {CallKind::kChmod, 1},
      {CallKind::kUtimens, 1},
      {CallKind::kSync, 1},   // the data does not reach the disk
      {CallKind::kLink, 1},   // the nameless temporary file gets no name
      {CallKind::kClose, 2},  // the temporary file's close (after the source's) reports a late
                              // write error
      {CallKind::kRename, 1},
  };
  WriteFile(src, RandomBytes(100000));
  for (const auto& c : cases) {
    SCOPED_TRACE(kCallKindNames[static_cast<std::size_t>(c.kind)]);
    if (c.kind == CallKind::kLink && !HasNamelessFiles(dir / "dst")) continue;
    WriteFile(dst, "old contents");
    FaultInjectingPlatform failing(platform);
    failing.FailNth(c.kind, c.nth, platform.errors().ioError);
    EXPECT_EQ(ReplaceByCopy(failing, src, dst), platform.errors().ioError);
    EXPECT_TRUE(failing.Faulted());
    EXPECT_EQ(ReadFile(dst), "old contents");
    EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
  }
}

TEST_F(ReplaceFileTest, AFailureInTheReadWriteLoopLeavesTheOldTarget) {
  WriteFile(src, RandomBytes(3u << 20));
  // Each after a first block went through; the refused kernel copy counts as the first write.
  static const struct {
    CallKind kind;
    int nth;
  } cases[] = {{CallKind::kRead, 2}, {CallKind::kWrite, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(kCallKindNames[static_cast<std::size_t>(c.kind)]);
    WriteFile(dst, "old contents");
    NoKernelCopy noKernel(platform, platform.errors().notSupported);
    FaultInjectingPlatform failing(noKernel);
    failing.FailNth(c.kind, c.nth, platform.errors().noSpace);
    EXPECT_EQ(ReplaceByCopy(failing, src, dst), platform.errors().noSpace);
    EXPECT_EQ(noKernel.refused, 1);
    EXPECT_EQ(ReadFile(dst), "old contents");
    EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
  }
}

TEST_F(ReplaceFileTest, MoveRenamesOrRefuses) {
  const Errors& errors = platform.errors();
  enum class Setup {
    kNoTarget,
    kWritableTarget,
    kReadOnlyTarget,
    kDirectory,
    kNoSource,
    kHardLink,
    kSamePath
  };
  static const struct {
    Setup setup;
    const char* what;
  } cases[] = {
      {Setup::kNoTarget, "no target yet"},
      {Setup::kWritableTarget, "writable target"},
      {Setup::kReadOnlyTarget, "read-only target"},
      {Setup::kDirectory, "directory at the target"},
      {Setup::kNoSource, "missing source"},
      // The file is at the target already: only the source's name goes.
      {Setup::kHardLink, "target is the source under another name"},
      {Setup::kSamePath, "target is the source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    const std::string from = fresh / "src/f";
    std::string to = fresh / "dst/f";
    WriteFile(from, "new contents");
    WriteFile(to, "old contents");
    ErrorCode expected = 0;
    std::string after = "new contents";
    switch (c.setup) {
      case Setup::kNoTarget:
        fs::remove(to);
        break;
      case Setup::kWritableTarget:
        break;
      case Setup::kReadOnlyTarget:
        fs::permissions(to, fs::perms::owner_read);
        expected = errors.accessDenied;
        after = "old contents";
        break;
      case Setup::kDirectory:
        fs::remove(to);
        fs::create_directory(to);
        expected = errors.isDirectory;
        after = "";
        break;
      case Setup::kNoSource:
        fs::remove(from);
        expected = errors.notFound;
        after = "old contents";
        break;
      case Setup::kHardLink:
        fs::remove(to);
        fs::create_hard_link(from, to);
        break;
      case Setup::kSamePath:
        to = from;
        expected = errors.invalidArgument;
        break;
    }
    EXPECT_EQ(ReplaceByMove(platform, from, to), expected);
    if (!after.empty()) {
      EXPECT_EQ(ReadFile(to), after);
    }
    EXPECT_EQ(fs::exists(from), expected != 0 && c.setup != Setup::kNoSource);
    if (expected != 0 && c.setup != Setup::kNoSource) {
      EXPECT_EQ(ReadFile(from), "new contents");
    }
  }
}

TEST_F(ReplaceFileTest, ATargetThatIsAnotherNameOfTheSourceBecomesACopyOfItsOwn) {
  NoNamelessFiles named(platform);
  for (Platform* through : {&platform, static_cast<Platform*>(&named)}) {
    TempDir fresh;
    const std::string from = fresh / "src/f";
    const std::string to = fresh / "dst/f";
    WriteFile(from, "contents");
    fs::create_directories(fresh / "dst");
    fs::create_hard_link(from, to);
    const FileInfo source = Info(from);
    EXPECT_FALSE(IsSameEntry(platform, from, to));
    std::uint32_t placed = 0;
    ASSERT_EQ(ReplaceByCopy(*through, from, to, &placed), 0);
    EXPECT_EQ(placed, Crc32(0, "contents", 8));
    EXPECT_EQ(ReadFile(to), "contents");
    EXPECT_NE(Info(to).inode, source.inode);
    EXPECT_EQ(Info(from).inode, source.inode);
    EXPECT_EQ(ReadFile(from), "contents");
    EXPECT_EQ(EntriesOf(fresh / "dst"), std::vector<std::string>{"f"});
  }
}

TEST_F(ReplaceFileTest, WithoutNamelessFilesTheHiddenTemporaryNeverOutlivesAFailure) {
  WriteFile(src, RandomBytes(100000));
  NoNamelessFiles named(platform);
  WriteFile(dst, "old contents");
  ASSERT_EQ(ReplaceByCopy(named, src, dst), 0);
  EXPECT_EQ(ReadFile(dst), ReadFile(src));
  // The first close is the source's, which is read only: the temporary file's is the second.
  static const struct {
    CallKind kind;
    int nth;
  } cases[] = {
      {CallKind::kWrite, 1}, {CallKind::kSync, 1}, {CallKind::kClose, 2}, {CallKind::kRename, 1}};
  for (const auto& [kind, nth] : cases) {
    SCOPED_TRACE(kCallKindNames[static_cast<std::size_t>(kind)]);
    WriteFile(dst, "old contents");
    FaultInjectingPlatform failing(named);
    failing.FailNth(kind, nth, platform.errors().ioError);
    EXPECT_EQ(ReplaceByCopy(failing, src, dst), platform.errors().ioError);
    EXPECT_EQ(failing.Count(CallKind::kLink), 0);
    EXPECT_EQ(ReadFile(dst), "old contents");
    EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
  }
}

// A stop requested after the first block of the read/write loop.
class StopAfterFirstRead : public NoKernelCopy {
 public:
  explicit StopAfterFirstRead(Platform& target)
      : NoKernelCopy(target, target.errors().notSupported) {}
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override {
    ++reads;
    return real().Read(h, b, s, g);
  }
  bool StopRequested() override { return reads > 0; }
  int reads = 0;
};

TEST_F(ReplaceFileTest, AStopRequestAbortsTheFileInProgressCleanly) {
  WriteFile(src, RandomBytes(5u << 20));
  WriteFile(dst, "old contents");
  StopAfterFirstRead stopping(platform);
  try {
    ReplaceByCopy(stopping, src, dst);
    ADD_FAILURE() << "no exception";
  } catch (const CorvataException& e) {
    EXPECT_EQ(e.GetMessageText(), kInterrupted);
  }
  EXPECT_EQ(stopping.reads, 1);
  EXPECT_EQ(ReadFile(dst), "old contents");
  EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
}

// A kernel copy (done here by reading and writing, so that every system has one), after which
// reading the copy back fails.
class UnreadableCopy : public ForwardingPlatform {
 public:
  explicit UnreadableCopy(Platform& target) : ForwardingPlatform(target) {}
  ErrorCode CopyInKernel(Handle from, Handle to, std::uint64_t size) override {
    std::string data(size, '\0');
    std::size_t got = 0;
    if (ErrorCode error = real().Read(from, data.data(), data.size(), &got)) return error;
    return real().Write(to, data.data(), got);
  }
  ErrorCode ReadAt(Handle, std::uint64_t, void*, std::size_t, std::size_t*) override {
    return errors().ioError;
  }
};

TEST_F(ReplaceFileTest, ACopyThatCannotBeReadBackFailsAndLeavesTheOldTarget) {
  WriteFile(src, RandomBytes(1u << 16));
  WriteFile(dst, "old contents");
  UnreadableCopy unreadable(platform);
  std::uint32_t placed = 7;
  EXPECT_EQ(ReplaceByCopy(unreadable, src, dst, &placed), platform.errors().ioError);
  EXPECT_EQ(placed, 7u);
  EXPECT_EQ(ReadFile(dst), "old contents");
  EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
  // Unverified, nothing is read back.
  EXPECT_EQ(ReplaceByCopy(unreadable, src, dst), 0);
  EXPECT_EQ(ReadFile(dst), ReadFile(src));
}

TEST_F(ReplaceFileTest, APendingCopyDroppedOrReplacedLeavesItsTargetAndNothingBehind) {
  NoNamelessFiles named(platform);
  for (Platform* copying : {&platform, static_cast<Platform*>(&named)}) {
    SCOPED_TRACE(copying == &platform ? "nameless where possible" : "named temporary");
    const std::string other = dir / "dst/g.bin";
    WriteFile(src, "new contents");
    WriteFile(dst, "old contents");
    WriteFile(other, "other old contents");
    {
      PendingCopy empty;  // holds nothing: its end does nothing
      PendingCopy pending;
      ASSERT_EQ(StartCopy(*copying, src, dst, &pending), 0);
      EXPECT_EQ(pending.size(), 12u);
      PendingCopy second;
      ASSERT_EQ(StartCopy(*copying, src, other, &second), 0);
      // Taking over the second abandons the first; the moved-from one holds nothing.
      pending = std::move(second);
      EXPECT_EQ(ReadFile(dst), "old contents");
      PendingCopy dropped(std::move(pending));
    }
    EXPECT_EQ(ReadFile(dst), "old contents");
    EXPECT_EQ(ReadFile(other), "other old contents");
    EXPECT_EQ(EntriesOf(dir / "dst"), (std::vector<std::string>{"f.bin", "g.bin"}));
    // A moved copy finishes where it was headed.
    PendingCopy moved;
    {
      PendingCopy pending;
      ASSERT_EQ(StartCopy(*copying, src, other, &pending), 0);
      moved = std::move(pending);
    }
    EXPECT_EQ(moved.Finish(), 0);
    EXPECT_EQ(ReadFile(other), "new contents");
    EXPECT_EQ(EntriesOf(dir / "dst"), (std::vector<std::string>{"f.bin", "g.bin"}));
    fs::remove(other);
  }
}

TEST_F(ReplaceFileTest, AStagedCopyIsDurableUnderItsHiddenNameBesideTheOldTarget) {
  NoNamelessFiles named(platform);
  for (Platform* copying : {&platform, static_cast<Platform*>(&named)}) {
    SCOPED_TRACE(copying == &platform ? "nameless where possible" : "named temporary");
    WriteFile(src, "new contents");
    WriteFile(dst, "old contents");
    FaultInjectingPlatform counting(*copying);
    PendingCopy pending;
    ASSERT_EQ(StartCopy(counting, src, dst, &pending), 0);
    std::string staged;
    ASSERT_EQ(pending.Stage(&staged), 0);
    EXPECT_GE(counting.Count(CallKind::kSync), 1);
    EXPECT_EQ(ReadFile(dst), "old contents");
    EXPECT_EQ(ReadFile(staged), "new contents");
    const std::string name = fs::path(staged).filename().string();
    EXPECT_EQ(fs::path(staged).parent_path(), fs::path(dst).parent_path());
    EXPECT_GT(TemporaryFileOwner(name, platform.HostName()), 0) << name;
    EXPECT_EQ(EntriesOf(dir / "dst"), (std::vector<std::string>{name, "f.bin"}));
    // Nothing is pending: its end leaves the staged file for the caller.
    pending = PendingCopy();
    EXPECT_EQ(ReadFile(staged), "new contents");
    fs::remove(staged);
  }
  // A data sync that fails leaves nothing staged.
  WriteFile(dst, "old contents");
  FaultInjectingPlatform failing(named);
  failing.FailNth(CallKind::kSync, 1, platform.errors().ioError);
  PendingCopy pending;
  ASSERT_EQ(StartCopy(failing, src, dst, &pending), 0);
  std::string staged = "untouched";
  EXPECT_EQ(pending.Stage(&staged), platform.errors().ioError);
  EXPECT_EQ(staged, "untouched");
  EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
}

// A kernel copy (done by reading and writing, so that every system has one) and a stop request
// that comes while the copy is read back.
class StopDuringReadBack : public FaultInjectingPlatform {
 public:
  using FaultInjectingPlatform::FaultInjectingPlatform;
  ErrorCode CopyInKernel(Handle from, Handle to, std::uint64_t size) override {
    std::string data(size, '\0');
    std::size_t got = 0;
    if (ErrorCode error = real().Read(from, data.data(), data.size(), &got)) return error;
    return real().Write(to, data.data(), got);
  }
  ErrorCode ReadAt(Handle h, std::uint64_t o, void* b, std::size_t s, std::size_t* g) override {
    readBack = true;
    return FaultInjectingPlatform::ReadAt(h, o, b, s, g);
  }
  bool StopRequested() override { return readBack; }
  bool readBack = false;
};

TEST_F(ReplaceFileTest, AStopDuringTheReadBackLeavesTheOldTargetAndNoOpenFile) {
  WriteFile(src, RandomBytes(1u << 19));
  WriteFile(dst, "old contents");
  NoNamelessFiles named(platform);
  for (Platform* below : {&platform, static_cast<Platform*>(&named)}) {
    StopDuringReadBack stopping(*below);
    std::uint32_t placed = 0;
    try {
      ReplaceByCopy(stopping, src, dst, &placed);
      ADD_FAILURE() << "no exception";
    } catch (const CorvataException& e) {
      EXPECT_EQ(e.GetMessageText(), kInterrupted);
    }
    EXPECT_TRUE(stopping.readBack);
    // The source and the temporary file were opened, and both are closed.
    EXPECT_EQ(stopping.Count(CallKind::kClose), 2);
    EXPECT_EQ(ReadFile(dst), "old contents");
    EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
  }
}

// This process's identifier, as its temporary files carry it.
long TemporaryFileOwnerOfThisProcess() {
  TempDir scratch;
  Handle h = kNoHandle;
  std::string path;
  EXPECT_EQ(SystemPlatform().CreateTemporaryFile(scratch.path(), &h, &path), 0);
  File(SystemPlatform(), h).Close();
  return TemporaryFileOwner(path.substr(path.find_last_of("/\\") + 1), SystemPlatform().HostName());
}

TEST_F(ReplaceFileTest, StaleTemporaryFilesOfDeadProcessesAreRemovedOthersKept) {
  // No process has an identifier this large (the kernel's limit is 2^22).
  const std::string here = ".corvata-" + HostNamePart(platform.HostName()) + "-";
  const std::string dead = here + "99999999-0123456789abcdef.tmp";
  const std::string live =
      here + std::to_string(TemporaryFileOwnerOfThisProcess()) + "-0123456789abcdef.tmp";
  const std::string kept[] = {
      // Another machine's copy in flight on a shared target.
      ".corvata-" + HostNamePart(platform.HostName()) + "x-99999999-0123456789abcdef.tmp",
      ".corvata-other-host-99999999-0123456789abcdef.tmp",
      // Names that only look alike: the old form, a shorter random part, another ending.
      ".corvata-99999999-abcdefghijkl.tmp", here + "99999999-0123456789abcde.tmp",
      here + "99999999-0123456789abcdef.txt", ".corvata-x-abc.tmp", ".corvata-12.tmp",
      "corvata-1-a.tmp", "f.bin"};
  WriteFile(dir / ("dst/" + dead), "left by a killed run");
  WriteFile(dir / ("dst/" + live), "in use");
  for (const std::string& name : kept) WriteFile(dir / ("dst/" + name), "x");
  RemoveStaleTemporaryFiles(platform, dir / "dst/");
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  expected.push_back(live);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(EntriesOf(dir / "dst"), expected);
}

}  // namespace
}  // namespace corvata
