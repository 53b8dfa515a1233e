#include "align/transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "align/log_file.h"
#include "base/corvata_exception.h"
#include "fs/path_text.h"
#include "platform/forwarding_platform.h"
#include "testing/fault_injecting_platform.h"
#include "testing/special_platform.h"
#include "testing/subprocess.h"
#include "testing/test_job.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The real disk, with the pause noted instead of taken; counts every call by kind.
class TransferPlatform : public SpecialPlatform {
 public:
  explicit TransferPlatform(std::vector<std::string>& events) {
    Before("Sleep",
           [&events](const std::string& pause) { events.push_back("sleep " + pause + " ms"); });
  }
  // With ignoreLetterCase, a file name is looked up as a file system that ignores letter case
  // does it: a name that is not there finds an entry of its directory that differs only in case.
  bool& ignoreLetterCase = caseBlindNames;
};

class RecordingFrontEnd : public AlignmentProgress {
 public:
  explicit RecordingFrontEnd(std::vector<std::string>& events) : events_(events) {}
  void ShowMessage(const std::string& text, MessageIcon) override {
    events_.push_back("message " + text);
  }
  void ShowDiagnostic(const std::string& text) override { events_.push_back("diagnostic " + text); }
  void PumpMessages() override { events_.push_back("pump"); }
  // The platform whose stop requests the user interface passes on, as a front end does.
  bool StopRequested() override { return stopSource != nullptr && stopSource->StopRequested(); }
  Platform* stopSource = nullptr;

 private:
  std::vector<std::string>& events_;
};

bool OwnerMayWrite(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override { logFile.Open(SystemPlatform(), logPath); }

  std::string Log() {
    logFile.Close();
    return testing::ReadLog(logPath);
  }

  // The result stays empty when the transfer throws.
  // With a targetDir, the levels below it are reached as a run reaches them, link by link.
  void TransferAll(TransferMode mode, const AlignedList& list, const std::string& targetDir = "") {
    AlignmentOptions options;
    options.transferMode = mode;
    options.targetDir = targetDir;
    last = TransferResult{};
    last = testing::TestTransfer(platform, logFile, frontEnd, options, std::nullopt).Run(list);
  }

  // Before each pair, in this order: the pause, then the user interface's turn.
  void ExpectPacedFor(std::size_t pairs) {
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < pairs; ++i) {
      expected.push_back("sleep 50 ms");
      expected.push_back("pump");
    }
    EXPECT_EQ(events, expected);
  }

  TempDir dir;
  std::string logPath = dir / "corvata.log";
  std::string src = dir / "src";
  std::string dst = dir / "dst";
  std::vector<std::string> events;
  TransferPlatform platform{events};
  RecordingFrontEnd frontEnd{events};
  LogFile logFile;
  TransferResult last;
};

TEST_F(TransferTest, AnEmptyListDoesNothingAtAll) {
  for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
    TransferAll(mode, {});
  }
  EXPECT_TRUE(events.empty());
  for (std::size_t kind = 0; kind < static_cast<std::size_t>(CallKind::kCount); ++kind) {
    EXPECT_EQ(platform.Count(static_cast<CallKind>(kind)), 0) << kCallKindNames[kind];
  }
  EXPECT_EQ(last.notAligned, 0u);
  EXPECT_EQ(Log(), "");
}

// The pause is the options' own: none asked for, no Sleep at all, but the user interface still
// gets its turn before each pair, and a stop request is still seen there.
TEST_F(TransferTest, ThePauseBeforeEachPairIsTheOneTheOptionsAskFor) {
  WriteFile(src + "/a.txt", "A");
  WriteFile(src + "/b.txt", "B");
  for (long long pauseMs : {0LL, 1LL, 10000LL}) {
    for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
      SCOPED_TRACE(::testing::Message() << pauseMs << " ms, mode " << static_cast<int>(mode));
      fs::remove_all(dst);
      events.clear();
      AlignmentOptions options;
      options.transferMode = mode;
      options.pauseBeforeEachFile = std::chrono::milliseconds(pauseMs);
      // A move takes its sources away: each one moves a fresh pair.
      const std::string from = mode == TransferMode::kMove ? dir / "moved" : src;
      if (mode == TransferMode::kMove) {
        WriteFile(from + "/a.txt", "A");
        WriteFile(from + "/b.txt", "B");
      }
      last = testing::TestTransfer(platform, logFile, frontEnd, options, std::nullopt)
                 .Run({{from + "/a.txt", dst + "/a.txt"}, {from + "/b.txt", dst + "/b.txt"}});
      std::vector<std::string> expected;
      for (int pair = 0; pair < 2; ++pair) {
        if (pauseMs > 0) expected.push_back("sleep " + std::to_string(pauseMs) + " ms");
        expected.push_back("pump");
      }
      // Without a pause the copies end on workers, and the user interface has its turns while
      // the last ones do, as many as they take.
      if (pauseMs == 0 && mode == TransferMode::kCopy) {
        while (events.size() > expected.size() && events.back() == "pump") events.pop_back();
      }
      EXPECT_EQ(events, expected);
      EXPECT_EQ(last.aligned, 2u);
      EXPECT_EQ(ReadFile(dst + "/b.txt"), "B");
    }
  }
  // Without a pause a stop request is seen before the first pair as with one.
  fs::remove_all(dst);
  class Stopped : public TransferPlatform {
   public:
    using TransferPlatform::TransferPlatform;
    bool StopRequested() override { return true; }
  } stopped{events};
  frontEnd.stopSource = &stopped;
  AlignmentOptions options;
  options.pauseBeforeEachFile = std::chrono::milliseconds(0);
  EXPECT_THROW(testing::TestTransfer(stopped, logFile, frontEnd, options, std::nullopt)
                   .Run({{src + "/a.txt", dst + "/a.txt"}}),
               CorvataException);
  frontEnd.stopSource = nullptr;
  EXPECT_FALSE(fs::exists(dst + "/a.txt"));
}

TEST_F(TransferTest, CopiesIntoMissingDirectoriesAndOverExistingFiles) {
  WriteFile(src + "/a.txt", "A");
  WriteFile(src + "/sub/b.txt", "B");
  WriteFile(dst + "/sub/b.txt", "old B");
  const std::string deepTarget = dst + "/x/y/z/a.txt";
  TransferAll(TransferMode::kCopy,
              {{src + "/a.txt", deepTarget}, {src + "/sub/b.txt", dst + "/sub/b.txt"}});
  EXPECT_EQ(ReadFile(deepTarget), "A");
  EXPECT_EQ(ReadFile(dst + "/sub/b.txt"), "B");
  EXPECT_EQ(ReadFile(src + "/a.txt"), "A");
  EXPECT_EQ(last.notAligned, 0u);
  EXPECT_EQ(Log(),
            deepTarget + " aligned successfully.\n" + dst + "/sub/b.txt aligned successfully.\n");
  ExpectPacedFor(2);
}

TEST_F(TransferTest, AMissingSourceStopsTheTransferAtThatPair) {
  for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
    SCOPED_TRACE(mode == TransferMode::kMove ? "move" : "copy");
    TempDir fresh;
    logFile.Open(SystemPlatform(), logPath);
    events.clear();
    AlignedList list;
    for (int i = 1; i <= 5; ++i) {
      const std::string n = std::to_string(i);
      if (i != 3) WriteFile(fresh / ("src/" + n + "/f.txt"), n);
      list.push_back({fresh / ("src/" + n + "/f.txt"), fresh / ("dst/d" + n + "/f.txt")});
    }
    try {
      TransferAll(mode, list);
      ADD_FAILURE() << "no exception";
    } catch (const CorvataException& e) {
      EXPECT_EQ(e.GetMessageText(), (mode == TransferMode::kMove ? "Move file " : "Copy file ") +
                                        fresh / "src/3/f.txt" + ": source not found.");
    }
    EXPECT_EQ(ReadFile(fresh / "dst/d1/f.txt"), "1");
    EXPECT_EQ(ReadFile(fresh / "dst/d2/f.txt"), "2");
    EXPECT_TRUE(fs::is_directory(fresh / "dst/d3"));  // made before the source was missed
    EXPECT_FALSE(fs::exists(fresh / "dst/d3/f.txt"));
    EXPECT_FALSE(fs::exists(fresh / "dst/d4"));
    EXPECT_FALSE(fs::exists(fresh / "dst/d5"));
    EXPECT_EQ(ReadFile(fresh / "src/4/f.txt"), "4");
    EXPECT_EQ(ReadFile(fresh / "src/5/f.txt"), "5");
    EXPECT_EQ(fs::exists(fresh / "src/1/f.txt"), mode == TransferMode::kCopy);
    EXPECT_EQ(last.notAligned, 0u);
    // A move that works is logged as a copy is.
    EXPECT_EQ(Log(), fresh / "dst/d1/f.txt" + " aligned successfully.\n" + fresh / "dst/d2/f.txt" +
                         " aligned successfully.\n");
    ExpectPacedFor(3);
  }
}

TEST_F(TransferTest, AReadOnlyTargetFailsOnceAndIsLeftWritableForTheNextRun) {
  WriteFile(src + "/f.txt", "new");
  WriteFile(dst + "/f.txt", "old");
  fs::permissions(dst + "/f.txt", fs::perms::owner_read | fs::perms::group_read);
  const AlignedList list{{src + "/f.txt", dst + "/f.txt"}};

  TransferAll(TransferMode::kCopy, list);
  EXPECT_NE(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(dst + "/f.txt"), "old");
  EXPECT_TRUE(OwnerMayWrite(dst + "/f.txt"));
  EXPECT_EQ(Log(), dst + "/f.txt not aligned: error code " +
                       std::to_string(platform.errors().accessDenied) + ".\n");

  logFile.Open(SystemPlatform(), logPath);
  TransferAll(TransferMode::kCopy, list);
  EXPECT_EQ(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(dst + "/f.txt"), "new");
  EXPECT_EQ(Log(), dst + "/f.txt aligned successfully.\n");
}

TEST_F(TransferTest, AReadOnlyHiddenSourceGivesAWritableTarget) {
  WriteFile(src + "/.hidden", "secret");
  fs::permissions(src + "/.hidden", fs::perms::owner_read | fs::perms::group_read);
  TransferAll(TransferMode::kCopy, {{src + "/.hidden", dst + "/.hidden"}});
  EXPECT_EQ(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(dst + "/.hidden"), "secret");
  EXPECT_TRUE(OwnerMayWrite(dst + "/.hidden"));
  EXPECT_FALSE(OwnerMayWrite(src + "/.hidden"));  // the source is not changed
}

TEST_F(TransferTest, FailedCopiesAreLoggedAndTheStatusStaysOneAfterLaterSuccesses) {
  const Errors& errors = platform.errors();
  WriteFile(src + "/a", "a");
  WriteFile(src + "/self", "intact");
  WriteFile(src + "/b", "b");
  fs::create_directories(dst + "/a/inside");  // a directory where the file should go
  TransferAll(TransferMode::kCopy, {{src + "/a", dst + "/a"},
                                    {src + "/self", src + "/self"},
                                    {src + "/b", dst + "/b"},
                                    {src + "/a", dst + "/a2"}});
  EXPECT_NE(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(src + "/self"), "intact");
  EXPECT_TRUE(fs::is_directory(dst + "/a/inside"));
  EXPECT_EQ(ReadFile(dst + "/b"), "b");
  EXPECT_EQ(ReadFile(dst + "/a2"), "a");
  EXPECT_EQ(Log(), dst + "/a not aligned: error code " + std::to_string(errors.isDirectory) +
                       ".\n" + src + "/self not aligned: error code " +
                       std::to_string(errors.invalidArgument) + ".\n" + dst +
                       "/b aligned successfully.\n" + dst + "/a2 aligned successfully.\n");
}

TEST_F(TransferTest, ATargetDirectoryThatCannotBeMadeFailsWithTheErrorOfItsMaking) {
  const ErrorCode denied = platform.errors().accessDenied;
  for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
    SCOPED_TRACE(mode == TransferMode::kMove ? "move" : "copy");
    logFile.Open(SystemPlatform(), logPath);
    events.clear();
    testing::RemoveTree(dst);
    WriteFile(src + "/sub/a", "a");
    WriteFile(src + "/b", "b");
    fs::create_directories(dst);
    platform.Reset();
    platform.FailNth(CallKind::kMkdir, 1, denied);  // dst/sub may not be made
    TransferAll(mode, {{src + "/sub/a", dst + "/sub/a"}, {src + "/b", dst + "/b"}});
    EXPECT_EQ(last.notAligned, 1u);
    EXPECT_EQ(last.aligned, 1u);
    EXPECT_FALSE(testing::PathExists(dst + "/sub"));
    EXPECT_EQ(ReadFile(src + "/sub/a"), "a");  // a move leaves the source where it was
    EXPECT_EQ(ReadFile(dst + "/b"), "b");
    const std::string failed =
        dst + "/sub/a not aligned: error code " + std::to_string(denied) + ".\n";
    EXPECT_EQ(Log(), failed + dst + "/b aligned successfully.\n");
    // The person watching learns it too, with the system's words for the code.
    const std::string diagnostic = "diagnostic corvata: " + dst +
                                   "/sub/a not aligned: error code " + std::to_string(denied) +
                                   " (" + platform.DescribeError(denied) + ")";
    EXPECT_EQ(std::count(events.begin(), events.end(), diagnostic), 1);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("diagnostic", 0) == 0; }),
              1);
  }
}

TEST_F(TransferTest, MoveRemovesTheEmptiedDirectoryButNeverItsParents) {
  WriteFile(src + "/a/b/f.txt", "f");
  WriteFile(src + "/c/g.txt", "g");
  WriteFile(src + "/c/h.txt", "h");
  WriteFile(src + "/top.txt", "top");
  WriteFile(dst + "/top.txt", "old top");
  TransferAll(TransferMode::kMove, {{src + "/c/g.txt", dst + "/c/g.txt"},
                                    {src + "/a/b/f.txt", dst + "/a/b/f.txt"},
                                    {src + "/top.txt", dst + "/top.txt"},
                                    {src + "/c/h.txt", dst + "/c/h.txt"}});
  EXPECT_EQ(testing::FilesBelow(dst),
            (std::vector<std::string>{"a/b/f.txt", "c/g.txt", "c/h.txt", "top.txt"}));
  EXPECT_EQ(ReadFile(dst + "/top.txt"), "top");
  EXPECT_FALSE(fs::exists(src + "/a/b"));
  EXPECT_TRUE(fs::is_directory(src + "/a"));  // emptied only by the removal below it
  EXPECT_FALSE(fs::exists(src + "/c"));       // empty once its last file went
  EXPECT_TRUE(fs::is_directory(src));         // still held "a" when top.txt went
  EXPECT_EQ(last.notAligned, 0u);
  // A move that works is logged as a copy is.
  EXPECT_EQ(Log(), dst + "/c/g.txt aligned successfully.\n" + dst +
                       "/a/b/f.txt aligned successfully.\n" + dst +
                       "/top.txt aligned successfully.\n" + dst +
                       "/c/h.txt aligned successfully.\n");
  ExpectPacedFor(4);

  // The source directory itself goes when the move empties it.
  WriteFile(dir / "only/f.txt", "f");
  TransferAll(TransferMode::kMove, {{dir / "only/f.txt", dst + "/f.txt"}});
  EXPECT_FALSE(fs::exists(dir / "only"));
}

TEST_F(TransferTest, MoveOverAReadOnlyTargetFailsKeepsTheSourceAndLeavesTheTargetWritable) {
  WriteFile(src + "/f.txt", "new");
  WriteFile(dst + "/f.txt", "old");
  fs::permissions(dst + "/f.txt", fs::perms::owner_read);
  TransferAll(TransferMode::kMove, {{src + "/f.txt", dst + "/f.txt"}});
  EXPECT_NE(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(src + "/f.txt"), "new");
  EXPECT_EQ(ReadFile(dst + "/f.txt"), "old");
  EXPECT_TRUE(OwnerMayWrite(dst + "/f.txt"));
  EXPECT_EQ(Log(), dst + "/f.txt not aligned: error code " +
                       std::to_string(platform.errors().accessDenied) + ".\n");
}

TEST_F(TransferTest, MoveAcrossFileSystemsFailsAndKeepsBothFiles) {
  WriteFile(src + "/f.txt", "new");
  WriteFile(dst + "/f.txt", "old");
  platform.FailNth(CallKind::kRename, 1, platform.errors().crossDevice);
  TransferAll(TransferMode::kMove, {{src + "/f.txt", dst + "/f.txt"}});
  EXPECT_TRUE(platform.Faulted());
  EXPECT_NE(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(src + "/f.txt"), "new");
  EXPECT_EQ(ReadFile(dst + "/f.txt"), "old");
  EXPECT_EQ(Log(), dst + "/f.txt not aligned: error code " +
                       std::to_string(platform.errors().crossDevice) + ".\n");
}

// The two sources lie in directories of their own, so that they can be made where the file
// system itself ignores letter case (Windows); there every row finds the case ignored.
TEST_F(TransferTest,
       ASourceFileThatDiffersFromAnEarlierOneOnlyInCaseIsNotAlignedWhereCaseIsIgnored) {
  WriteFile(dir / "probe/A", "");
  const bool systemIgnoresCase = fs::exists(dir / "probe/a");
  static const struct {
    TransferMode mode;
    bool ignoreLetterCase;
  } cases[] = {{TransferMode::kCopy, true},
               {TransferMode::kMove, true},
               {TransferMode::kCopy, false},
               {TransferMode::kMove, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode == TransferMode::kMove ? "move" : "copy") +
                 (c.ignoreLetterCase ? ", case ignored" : ", case kept"));
    fs::remove_all(src);
    fs::remove_all(dst);
    logFile.Close();
    fs::remove(logPath);
    logFile.Open(SystemPlatform(), logPath);
    events.clear();
    WriteFile(src + "/1/Read.Me", "first");
    WriteFile(src + "/other.txt", "other");
    WriteFile(src + "/2/read.me", "second");
    WriteFile(src + "/z.txt", "z");
    platform.ignoreLetterCase = c.ignoreLetterCase;
    TransferAll(c.mode,
                {{src + "/1/Read.Me", dst + "/Read.Me"},
                 {src + "/other.txt", dst + "/other.txt"},
                 {src + "/2/read.me", dst + "/read.me"},
                 {src + "/z.txt", dst + "/z.txt"}},
                dst);
    EXPECT_EQ(ReadFile(dst + "/z.txt"), "z");
    const std::string twin = dst + "/read.me";
    if (c.ignoreLetterCase || systemIgnoresCase) {
      EXPECT_EQ(last.notAligned, 1u);
      EXPECT_EQ(testing::FilesBelow(dst),
                (std::vector<std::string>{"Read.Me", "other.txt", "z.txt"}));
      EXPECT_EQ(ReadFile(dst + "/Read.Me"), "first");
      if (c.mode == TransferMode::kMove) {
        EXPECT_EQ(ReadFile(src + "/2/read.me"), "second");
      }
      const std::string line =
          twin + " not aligned: another source file has the same name but for letter case.";
      EXPECT_NE(Log().find(line + "\n"), std::string::npos);
      EXPECT_NE(std::find(events.begin(), events.end(), "diagnostic corvata: " + line),
                events.end());
    } else {
      EXPECT_EQ(last.notAligned, 0u);
      EXPECT_EQ(ReadFile(dst + "/Read.Me"), "first");
      EXPECT_EQ(ReadFile(twin), "second");
      EXPECT_EQ(Log().find("letter case"), std::string::npos);
    }
  }
}

// A 64 KiB file system of its own. Mounting needs root; elsewhere the tests are skipped.
class SmallFileSystemTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    fs::create_directories(small);
    ProcessResult mounted =
        RunProcess({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small}, {});
    if (mounted.exitStatus != 0) GTEST_SKIP() << "cannot mount a file system: " << mounted.err;
    isMounted = true;
  }
  void TearDown() override {
    if (isMounted) RunProcess({"umount", small}, {});
    TransferTest::TearDown();
  }

  std::string small = dir / "small";
  bool isMounted = false;
};

TEST_F(SmallFileSystemTest, ACopyIntoAFullFileSystemLeavesTheOldTarget) {
  WriteFile(src + "/big", std::string(256 * 1024, 'x'));
  WriteFile(small + "/big", "old");
  WriteFile(src + "/small", "fits");
  TransferAll(TransferMode::kCopy,
              {{src + "/big", small + "/big"}, {src + "/small", small + "/s"}});
  EXPECT_NE(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(small + "/big"), "old");
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(small)) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"big", "s"}));  // no temporary file
  EXPECT_EQ(Log(), small + "/big not aligned: error code " +
                       std::to_string(platform.errors().noSpace) + ".\n" + small +
                       "/s aligned successfully.\n");
}

TEST_F(SmallFileSystemTest, AMoveToAnotherFileSystemFails) {
  WriteFile(src + "/f.txt", "new");
  TransferAll(TransferMode::kMove, {{src + "/f.txt", small + "/f.txt"}});
  EXPECT_NE(last.notAligned, 0u);
  EXPECT_EQ(ReadFile(src + "/f.txt"), "new");
  EXPECT_FALSE(fs::exists(small + "/f.txt"));
  EXPECT_EQ(Log(), small + "/f.txt not aligned: error code " +
                       std::to_string(platform.errors().crossDevice) + ".\n");
}

// Notes the calls that make a copy durable, in order, and can ask for a stop after some pairs.
class DurabilityPlatform : public SpecialPlatform {
 public:
  DurabilityPlatform() {
    Before("Sleep", [this](const std::string&) { ++pauses; });
  }
  bool StopRequested() override { return stopAfterPauses >= 0 && pauses > stopAfterPauses; }
  ErrorCode SyncData(Handle h) override {
    calls.push_back("sync data");
    return real().SyncData(h);
  }
  // A copy takes its target's name by a rename, or, a nameless file whose target was missing,
  // by a link to that name.
  ErrorCode Rename(const std::string& a, const std::string& b) override {
    calls.push_back("named " + b);
    return real().Rename(a, b);
  }
  ErrorCode LinkNamelessFile(Handle h, const std::string& p) override {
    const ErrorCode error = real().LinkNamelessFile(h, p);
    if (error == 0) calls.push_back("named " + p);
    return error;
  }
  ErrorCode SyncDirectory(const std::string& d) override {
    calls.push_back("sync dir " + d);
    return real().SyncDirectory(d);
  }
  std::vector<std::string> calls;
  int pauses = 0;
  int stopAfterPauses = -1;
};

TEST_F(TransferTest, DataIsDurableBeforeItsRenameAndEachDirectoryIsSyncedOnceAtTheEnd) {
  WriteFile(src + "/a", "A");
  WriteFile(src + "/sub/b", "B");
  WriteFile(src + "/c", "C");
  DurabilityPlatform durable;
  testing::TestTransfer(durable, logFile, frontEnd, AlignmentOptions{}, std::nullopt)
      .Run({{src + "/a", dst + "/a"}, {src + "/sub/b", dst + "/sub/b"}, {src + "/c", dst + "/c"}});
  const std::vector<std::string> expected = {"sync data",
                                             "named " + dst + "/a",
                                             "sync data",
                                             "named " + dst + "/sub/b",
                                             "sync data",
                                             "named " + dst + "/c",
                                             "sync dir " + dst + testing::kSeparator,
                                             "sync dir " + dst + testing::Native("/sub/")};
  EXPECT_EQ(durable.calls, expected);
}

TEST_F(TransferTest, EachDirectoryAboveAPlacedFileUpToTheTargetDirectoryIsSynced) {
  // new and new/deep are made for the file: each is an entry of the directory above it.
  WriteFile(src + "/new/deep/d", "D");
  WriteFile(src + "/new/deep/e", "E");
  fs::create_directories(dst);
  DurabilityPlatform durable;
  AlignmentOptions options;
  options.targetDir = dst;
  testing::TestTransfer(durable, logFile, frontEnd, options, std::nullopt)
      .Run(
          {{src + "/new/deep/d", dst + "/new/deep/d"}, {src + "/new/deep/e", dst + "/new/deep/e"}});
  std::vector<std::string> synced;
  for (const std::string& call : durable.calls) {
    if (call.rfind("sync dir ", 0) == 0) synced.push_back(call);
  }
  const std::vector<std::string> expected = {"sync dir " + dst + testing::Native("/new/deep"),
                                             "sync dir " + dst + testing::Native("/new"),
                                             "sync dir " + dst};
  EXPECT_EQ(synced, expected);
}

TEST_F(TransferTest, AStopRequestEndsTheTransferBetweenTwoFiles) {
  for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
    SCOPED_TRACE(mode == TransferMode::kMove ? "move" : "copy");
    AlignedList list;
    for (int i = 1; i <= 4; ++i) {
      WriteFile(src + "/f" + std::to_string(i), std::to_string(i));
      WriteFile(dst + "/f" + std::to_string(i), "old");
      list.push_back({src + "/f" + std::to_string(i), dst + "/f" + std::to_string(i)});
    }
    DurabilityPlatform stopping;
    stopping.stopAfterPauses = 2;
    AlignmentOptions options;
    options.transferMode = mode;
    frontEnd.stopSource = &stopping;
    try {
      testing::TestTransfer(stopping, logFile, frontEnd, options, std::nullopt).Run(list);
      ADD_FAILURE() << "no exception";
    } catch (const CorvataException& e) {
      EXPECT_EQ(e.GetMessageText(), "Interrupted.");
    }
    EXPECT_EQ(ReadFile(dst + "/f1"), "1");
    EXPECT_EQ(ReadFile(dst + "/f2"), "2");
    EXPECT_EQ(ReadFile(dst + "/f3"), "old");
    EXPECT_EQ(ReadFile(dst + "/f4"), "old");
    EXPECT_EQ(testing::PathExists(src + "/f3"), true);
    // What was aligned before the stop is made durable all the same.
    EXPECT_NE(std::find(stopping.calls.begin(), stopping.calls.end(),
                        "sync dir " + dst + testing::kSeparator),
              stopping.calls.end());
    fs::remove_all(src);
    fs::remove_all(dst);
  }
}

// The first copy's sync waits until the transfer has paused before the second file, so that the
// copy is still on its way when the second file's turn comes.
class SlowDisk : public ForwardingPlatform {
 public:
  SlowDisk() : ForwardingPlatform(SystemPlatform()) {}
  void Sleep(std::chrono::milliseconds) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pauses_;
    if (pauses_ == 2 && onSecondPause) onSecondPause();
    changed_.notify_all();
  }
  ErrorCode SyncData(Handle h) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Bounded, so that a transfer that never pauses again cannot hang the test.
    changed_.wait_for(lock, std::chrono::seconds(3), [&] { return pauses_ >= 2; });
    return real().SyncData(h);
  }
  bool StopRequested() override { return stopAtSecondPause && pauses_ >= 2; }
  std::function<void()> onSecondPause;
  bool stopAtSecondPause = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int pauses_ = 0;
};

TEST_F(TransferTest,
       CopiesOnTheirWayWhenAStopOrAVanishedSourceEndsTheTransferAreCompletedAndLogged) {
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "a stop request" : "a vanished source");
    fs::remove_all(src);
    fs::remove_all(dst);
    AlignedList list;
    for (int i = 1; i <= 3; ++i) {
      WriteFile(src + "/f" + std::to_string(i), "new " + std::to_string(i));
      WriteFile(dst + "/f" + std::to_string(i), "old");
      list.push_back({src + "/f" + std::to_string(i), dst + "/f" + std::to_string(i)});
    }
    SlowDisk disk;
    disk.stopAtSecondPause = stop;
    std::string firstAtSecondPause;
    disk.onSecondPause = [&] {
      firstAtSecondPause = ReadFile(dst + "/f1");
      if (!stop) fs::remove(src + "/f2");
    };
    frontEnd.stopSource = &disk;
    logFile.Open(SystemPlatform(), logPath);
    std::string message;
    try {
      testing::TestTransfer(disk, logFile, frontEnd, AlignmentOptions{}, std::nullopt).Run(list);
    } catch (const CorvataException& e) {
      message = e.GetMessageText();
    }
    EXPECT_EQ(message,
              stop ? std::string(kInterrupted) : "Copy file " + src + "/f2: source not found.");
    // The first copy was still on its way at the second file's turn; it is complete, in place
    // and logged all the same, and nothing else moved.
    EXPECT_EQ(firstAtSecondPause, "old");
    EXPECT_EQ(ReadFile(dst + "/f1"), "new 1");
    EXPECT_EQ(ReadFile(dst + "/f2"), "old");
    EXPECT_EQ(ReadFile(dst + "/f3"), "old");
    EXPECT_EQ(testing::FilesBelow(dst), (std::vector<std::string>{"f1", "f2", "f3"}));
    EXPECT_EQ(Log(), dst + "/f1 aligned successfully.\n");
  }
}

TEST_F(TransferTest, TheFirstCopyIntoADirectoryRemovesWhatKilledRunsLeftThere) {
  const std::string stale = dst + "/.corvata-" + HostNamePart(SystemPlatform().HostName()) +
                            "-99999999-0123456789abcdef.tmp";
  WriteFile(stale, "partial");
  WriteFile(src + "/a", "A");
  TransferAll(TransferMode::kCopy, {{src + "/a", dst + "/a"}});
  EXPECT_FALSE(testing::PathExists(stale));
  EXPECT_EQ(testing::FilesBelow(dst), std::vector<std::string>{"a"});
  // Also when a file below it came first, whose copy has the directory synced already.
  WriteFile(stale, "partial");
  WriteFile(src + "/sub/b", "B");
  TransferAll(TransferMode::kCopy, {{src + "/sub/b", dst + "/sub/b"}, {src + "/a", dst + "/a"}},
              dst);
  EXPECT_FALSE(testing::PathExists(stale));
  EXPECT_EQ(testing::FilesBelow(dst), (std::vector<std::string>{"a", "sub/b"}));
}

// The real disk, where one level below the target directory is a link: the walk says so, as a
// system's walk would, and every call that names a path is noted (from any thread).
class LinkedLevel : public SpecialPlatform {
 public:
  explicit LinkedLevel(std::string level) : level_(std::move(level)) {}
  ErrorCode ReachDirectoryBeneath(const std::string& root, const std::string& below, bool create,
                                  std::string* link, HeldDirectory* held) override {
    Note("reach " + root + " | " + below);
    if (below.rfind(level_, 0) == 0) {
      *link = JoinPath(root, level_);
      return 0;
    }
    return real().ReachDirectoryBeneath(root, below, create, link, held);
  }
  ErrorCode MakeWritable(const std::string& p) override {
    Note("writable " + p);
    return real().MakeWritable(p);
  }
  ErrorCode OpenDirectory(const std::string& p, Handle* d) override {
    Note("open directory " + p);
    return real().OpenDirectory(p, d);
  }
  ErrorCode CreateTemporaryFile(const std::string& d, Handle* h, std::string* p) override {
    Note("temporary in " + d);
    return real().CreateTemporaryFile(d, h, p);
  }
  ErrorCode CreateNamelessFile(const std::string& d, Handle* h) override {
    Note("temporary in " + d);
    return real().CreateNamelessFile(d, h);
  }
  ErrorCode Rename(const std::string& a, const std::string& b) override {
    Note("rename to " + b);
    return real().Rename(a, b);
  }
  std::vector<std::string> calls;

 private:
  // The copies on workers call from their own threads.
  void Note(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(std::move(call));
  }

  std::string level_;
  std::mutex mutex_;
};

// How often the walk was asked for levels below the target directory, from the directory held.
int ReachesOf(const std::vector<std::string>& calls, const std::string& levels) {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.rfind("reach ", 0) == 0 && call.size() > levels.size() + 3 &&
           call.compare(call.size() - levels.size() - 3, std::string::npos, " | " + levels) == 0;
  }));
}

TEST(TransferLinkTest, APairWhosePathMeetsALinkIsReportedAndNothingNamesAPathBeyondIt) {
  const struct {
    const char* name;
    TransferMode mode;
    bool overlap;
  } modes[] = {{"copy", TransferMode::kCopy, true},
               {"copy in line", TransferMode::kCopy, false},
               {"move", TransferMode::kMove, true}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    const std::string dst = dir / "dst";
    WriteFile(dir / "src/a", "A");
    WriteFile(dir / "src/linked/deeper/b", "B");
    WriteFile(dir / "src/c", "C");
    fs::create_directories(dst);
    const std::string logPath = dir / "corvata.log";
    LogFile log;
    ASSERT_EQ(log.Open(SystemPlatform(), logPath), 0);
    LinkedLevel platform("linked");
    std::vector<std::string> events;
    RecordingFrontEnd frontEnd(events);
    AlignmentOptions options;
    options.transferMode = m.mode;
    options.targetDir = dst;
    const TransferResult result =
        testing::TestTransfer(platform, log, frontEnd, options, std::nullopt, nullptr, nullptr,
                              !m.overlap)
            .Run({{dir / "src/a", dir / "dst/a"},
                  {dir / "src/linked/deeper/b", dir / "dst/linked/deeper/b"},
                  {dir / "src/c", dir / "dst/c"}});
    EXPECT_EQ(result.aligned, 2u);
    EXPECT_EQ(result.notAligned, 1u);
    const std::string text = dir / "dst/linked/deeper/b" +
                             " not aligned: the path leads through a link (" + dir / "dst/linked" +
                             ").";
    EXPECT_EQ(std::count(events.begin(), events.end(), "diagnostic corvata: " + text), 1);
    log.Close();
    const std::vector<std::string> lines = testing::Lines(testing::ReadLog(logPath));
    // In list order, between the pairs before and after it.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         dst + NativeSyntax().preferred + "a aligned successfully.", text,
                         dst + NativeSyntax().preferred + "c aligned successfully."}));
    // The target directory was opened once, by its name, and the walk asked from it for each
    // pair's levels below it, in their own spelling; nothing then named a path beyond the link.
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "reach " + dst + " | "), 1);
    EXPECT_EQ(ReachesOf(platform.calls, testing::Native("linked/deeper")), 1);
    for (const std::string& call : platform.calls) {
      EXPECT_EQ(call.find(dir / "dst/linked"), std::string::npos) << call;
      // Nor through the held directory's own name.
      if (call.rfind("reach ", 0) != 0) {
        EXPECT_EQ(call.find(testing::Native("/linked")), std::string::npos) << call;
      }
    }
    EXPECT_EQ(ReadFile(dir / "src/linked/deeper/b"), "B");
  }
}

// Pairs listed one after another in one directory are written through the directory the first
// of them reached; a pair elsewhere, and one back after it, walk down again. A read-only source
// still gives a target that is left writable, and only that one is made so.
TEST(TransferLinkTest, PairsOfOneDirectoryInARowReachItOnce) {
  const struct {
    const char* name;
    TransferMode mode;
    int pauseMs;
  } modes[] = {{"copy on workers", TransferMode::kCopy, 0},
               {"copy with pauses", TransferMode::kCopy, 1},
               {"move", TransferMode::kMove, 0}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    TempDir dir;
    const std::string dst = dir / "dst";
    for (const char* name : {"a/1", "a/2", "a/3", "b/1", "a/4"})
      WriteFile(dir / (std::string("src/") + name), name);
    fs::permissions(dir / "src/a/2", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directories(dst);
    LogFile log;
    ASSERT_EQ(log.Open(SystemPlatform(), dir / "corvata.log"), 0);
    LinkedLevel platform("none");
    std::vector<std::string> events;
    RecordingFrontEnd frontEnd(events);
    AlignmentOptions options;
    options.transferMode = m.mode;
    options.pauseBeforeEachFile = std::chrono::milliseconds(m.pauseMs);
    options.targetDir = dst;
    AlignedList list;
    for (const char* name : {"a/1", "a/2", "a/3", "b/1", "a/4"}) {
      list.push_back({dir / (std::string("src/") + name), dir / (std::string("dst/") + name)});
    }
    const TransferResult result =
        testing::TestTransfer(platform, log, frontEnd, options, std::nullopt).Run(list);
    log.Close();
    EXPECT_EQ(result.aligned, 5u);
    EXPECT_EQ(result.notAligned, 0u);
    EXPECT_EQ(ReachesOf(platform.calls, "a"), 2);
    EXPECT_EQ(ReachesOf(platform.calls, "b"), 1);
    for (const char* name : {"a/1", "a/2", "a/3", "b/1", "a/4"}) {
      const std::string target = dir / (std::string("dst/") + name);
      EXPECT_EQ(ReadFile(target), name);
      EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none) << name;
    }
    // Only the read-only one is made writable (through the directory held for it).
    const auto writable = [](const std::string& c) { return c.starts_with("writable "); };
    EXPECT_EQ(std::count_if(platform.calls.begin(), platform.calls.end(), writable), 1);
    const auto made = std::find_if(platform.calls.begin(), platform.calls.end(), writable);
    ASSERT_NE(made, platform.calls.end());
    EXPECT_TRUE(made->ends_with(std::string(1, NativeSyntax().preferred) + "2")) << *made;
  }
}

}  // namespace
}  // namespace corvata
