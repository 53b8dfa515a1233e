// The staged alignment as a run goes through it: the target holds its old tree until every file
// of the new one is staged and checked, and a run that does not get that far leaves it as it was.
#include "align/staged_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

#include "align/aligner.h"
#include "align/journal.h"
#include "align/log_file.h"
#include "align/pair_outcome.h"
#include "fingerprint/crc32.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_text.h"
#include "testing/fault_injecting_platform.h"
#include "testing/special_platform.h"
#include "tests/recording_progress.h"
#include "tests/run_tree.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::RecordingProgress;
using testing::Snapshot;
using testing::WriteFile;

// The real disk (with one call failing when asked) without the pauses; onPause runs at each.
class PausingPlatform : public SpecialPlatform {
 public:
  PausingPlatform() {
    Before("Sleep", [this](const std::string&) {
      ++pauses;
      if (onPause) onPause(pauses);
    });
  }
  bool StopRequested() override { return stopAt > 0 && pauses >= stopAt; }
  // The bytes read from each file below readsBelow (a kernel copy counts its size), by path:
  // what a share would serve. The fingerprint's threads read at once.
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    const ErrorCode error = SpecialPlatform::OpenForReading(path, file);
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (error == 0 && !readsBelow.empty() && slashed.rfind(readsBelow + "/", 0) == 0) {
      std::lock_guard<std::mutex> hold(readsLock_);
      readFrom_[*file] = slashed.substr(readsBelow.size() + 1);
      bytesRead.try_emplace(readFrom_[*file], 0);
    }
    return error;
  }
  ErrorCode Read(Handle file, void* buffer, std::size_t size, std::size_t* got) override {
    const ErrorCode error = FaultInjectingPlatform::Read(file, buffer, size, got);
    if (error == 0) CountRead(file, *got);
    return error;
  }
  ErrorCode ReadAt(Handle file, std::uint64_t offset, void* buffer, std::size_t size,
                   std::size_t* got) override {
    const ErrorCode error = FaultInjectingPlatform::ReadAt(file, offset, buffer, size, got);
    if (error == 0) CountRead(file, *got);
    return error;
  }
  ErrorCode CopyInKernel(Handle from, Handle to, std::uint64_t size) override {
    const ErrorCode error = FaultInjectingPlatform::CopyInKernel(from, to, size);
    if (error == 0) CountRead(from, size);
    return error;
  }
  ErrorCode Close(Handle file) override {
    {
      std::lock_guard<std::mutex> hold(readsLock_);
      readFrom_.erase(file);
    }
    return FaultInjectingPlatform::Close(file);
  }
  std::string readsBelow;  // '/' between the levels
  std::map<std::string, std::uint64_t> bytesRead;

  // With ignoreLetterCase, a name that is not there finds an entry of its directory that differs
  // from it only in letter case, as on a file system that ignores case.
  bool& ignoreLetterCase = caseBlindNames;
  std::function<void(int)> onPause;
  int pauses = 0;
  int stopAt = 0;

 private:
  void CountRead(Handle file, std::uint64_t bytes) {
    std::lock_guard<std::mutex> hold(readsLock_);
    auto it = readFrom_.find(file);
    if (it != readFrom_.end()) bytesRead[it->second] += bytes;
  }
  std::mutex readsLock_;
  std::map<Handle, std::string> readFrom_;
};

class StagingTest : public ::testing::TestWithParam<bool> {
 protected:
  // A source of new files, some in a directory the target does not have, with its fingerprint
  // file (and, with the parameter, its manifest); a target that holds an older tree.
  void SetUp() override {
    WriteFile(src + "/vs.txt", "2");
    WriteFile(src + "/a.txt", "new a");
    WriteFile(src + "/old/b.txt", "new b");
    WriteFile(src + "/fresh/deeper/c.txt", "new c");
    WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
    if (GetParam()) {
      ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, 2), 0);
    }
    WriteFile(dst + "/vs.txt", "1");
    WriteFile(dst + "/a.txt", "old a");
    WriteFile(dst + "/old/b.txt", "old b");
    WriteFile(dst + "/mine.txt", "the workstation's own");
    before = Snapshot(dst);
  }

  // From now on the platform counts the bytes read from each file of the source.
  void CountReadsOfTheSource() {
    platform.readsBelow = testing::Native(src);
    std::replace(platform.readsBelow.begin(), platform.readsBelow.end(), '\\', '/');
  }
  // The size of each file of the source, by its path below it: what reading it once reads.
  std::map<std::string, std::uint64_t> SourceSizes() const {
    std::map<std::string, std::uint64_t> sizes;
    for (const std::string& file : FilesBelow(src)) sizes[file] = fs::file_size(src + "/" + file);
    return sizes;
  }
  // What a run reads of the source: every file once, but the manifest twice, by the gate that
  // parses it as it reads and by its copy, which must have the hash the gate took.
  std::map<std::string, std::uint64_t> BytesARunReads() const {
    std::map<std::string, std::uint64_t> sizes = SourceSizes();
    if (const auto manifest = sizes.find(kManifestFileName); manifest != sizes.end()) {
      manifest->second *= 2;
    }
    return sizes;
  }

  AlignmentResult Run(bool onlyChanged = false,
                      std::chrono::milliseconds pause = kPauseBeforeEachFile) {
    LogFile log;
    log.Open(SystemPlatform(), tree.tmp / "corvata.log");
    RecordingProgress progress(platform);
    AlignmentOptions options = tree.Options();
    options.onlyChanged = onlyChanged;
    options.pauseBeforeEachFile = pause;
    AlignmentResult result = Aligner(platform, log, progress).Run(options);
    calls = progress.calls;
    log.Close();
    logText = testing::ReadLog(tree.tmp / "corvata.log");
    return result;
  }

  testing::RunTree tree;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
  PausingPlatform platform;
  std::map<std::string, std::string> before;
  std::vector<std::string> calls;
  std::string logText;
};

TEST_P(StagingTest, AWholeTreeIsPutInPlaceAtOnceAndSaidSo) {
  platform.onPause = [&](int) {
    // While files are staged, the target still holds its old tree, beside hidden files only.
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "old a");
    EXPECT_FALSE(fs::exists(dst + "/fresh/deeper/c.txt"));
    // The journal's entries go to a scratch file as the files are staged: a run killed now
    // leaves no journal of a tree nobody checked.
    EXPECT_FALSE(fs::exists(dst + "/.corvata-journal"));
  };
  EXPECT_EQ(Run().outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "new a");
  EXPECT_EQ(ReadFile(dst + "/fresh/deeper/c.txt"), "new c");
  EXPECT_EQ(ReadFile(dst + "/mine.txt"), "the workstation's own");
  std::vector<std::string> expected = FilesBelow(src);
  expected.push_back("mine.txt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesBelow(dst), expected);  // no staged file, no journal
  const std::size_t files = FilesBelow(src).size();
  EXPECT_NE(logText.find(PuttingInPlaceText(files)), std::string::npos) << logText;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "done " + std::to_string(5) + " aligned"), 3);
}

// Two source files whose names differ only in letter case would land in one target file where
// the target's file system ignores case: the later is not aligned, said, and the earlier stays.
TEST_P(StagingTest, ACaseTwinIsNotAlignedWhereTheTargetIgnoresCase) {
  WriteFile(src + "/probe/A", "");
  if (fs::exists(src + "/probe/a")) GTEST_SKIP() << "the source cannot hold two such names here";
  fs::remove_all(src + "/probe");
  for (bool ignoreCase : {false, true}) {
    SCOPED_TRACE(ignoreCase ? "case ignored" : "case kept");
    fs::remove_all(dst);
    WriteFile(src + "/Read.Me", "first");
    WriteFile(src + "/read.me", "second");
    WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
    if (GetParam()) {
      ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, 2), 0);
    }
    platform.ignoreLetterCase = ignoreCase;
    const AlignmentResult result = Run();
    platform.ignoreLetterCase = false;
    if (!ignoreCase) {
      EXPECT_EQ(result.outcome, AlignmentOutcome::kOk) << logText;
      EXPECT_EQ(ReadFile(dst + "/Read.Me"), "first");
      EXPECT_EQ(ReadFile(dst + "/read.me"), "second");
      continue;
    }
    EXPECT_EQ(result.outcome, AlignmentOutcome::kNotAligned) << logText;
    const std::vector<std::string> files = FilesBelow(dst);
    const bool upperFirst = std::count(files.begin(), files.end(), "Read.Me") == 1;
    EXPECT_NE(upperFirst, std::count(files.begin(), files.end(), "read.me") == 1);
    EXPECT_EQ(ReadFile(dst + (upperFirst ? "/Read.Me" : "/read.me")),
              upperFirst ? "first" : "second");
    const std::string twin = testing::Native(dst + (upperFirst ? "/read.me" : "/Read.Me"));
    EXPECT_NE(logText.find(twin + " not aligned: another source file has the same name but for "
                                  "letter case."),
              std::string::npos)
        << logText;
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "new a");
  }
}

TEST_P(StagingTest, AMismatchLeavesTheTargetByteForByteAndNoStagedFileOrDirectory) {
  // Rewritten once it was checked, before its copy.
  platform.onPause = [&](int n) {
    if (n == 1) WriteFile(src + "/fresh/deeper/c.txt", "NEW C");
  };
  EXPECT_EQ(Run().outcome, AlignmentOutcome::kFingerprintMismatch);
  EXPECT_EQ(Snapshot(dst), before);
  // A manifest names the file; a fingerprint tells only that the sum differs.
  EXPECT_EQ(logText.find("fresh/deeper/c.txt changed.") != std::string::npos, GetParam())
      << logText;
  EXPECT_NE(logText.find(kDataCorrupted), std::string::npos);
  EXPECT_EQ(logText.find("aligned successfully"), std::string::npos) << logText;
}

TEST_P(StagingTest, AStopDuringTheStagingLeavesTheTargetAsItWas) {
  for (int stopAt : {1, 2, 4}) {
    SCOPED_TRACE(stopAt);
    platform.pauses = 0;
    platform.stopAt = stopAt;
    AlignmentResult result = Run();
    EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
    EXPECT_EQ(result.abortMessage, "Interrupted.");
    EXPECT_EQ(Snapshot(dst), before);
  }
}

TEST_P(StagingTest, AFullDiskRemovesEverythingStagedAndSaysTheDisksError) {
  const std::string full = platform.DescribeError(platform.errors().noSpace);
  // The first file's data, then the second's, then the journal's.
  for (int nth : {1, 2, 5}) {
    SCOPED_TRACE(nth);
    PausingPlatform failing;
    failing.FailNth(CallKind::kWrite, nth, platform.errors().noSpace);
    LogFile log;
    log.Open(SystemPlatform(), tree.tmp / "full.log");
    RecordingProgress progress(failing);
    const AlignmentResult result = Aligner(failing, log, progress).Run(tree.Options());
    log.Close();
    EXPECT_TRUE(failing.Faulted());
    EXPECT_EQ(result.outcome, AlignmentOutcome::kNotAligned);
    EXPECT_EQ(Snapshot(dst), before);
    // Each file counted not aligned is named in the log.
    const std::string fullLog = testing::ReadLog(tree.tmp / "full.log");
    std::size_t named = 0;
    for (const std::string& line : testing::Lines(fullLog)) {
      named += line.find(" not aligned: error code ") != std::string::npos;
    }
    EXPECT_EQ(named, result.summary.notAligned) << fullLog;
    bool said = false;
    for (const std::string& call : progress.calls) {
      said = said || (call.find("not aligned") != std::string::npos &&
                      call.find(full) != std::string::npos);
    }
    EXPECT_TRUE(said);
  }
}

// A target the staging cannot replace fails in its turn, and is left writable whatever became of
// it, so that the next run replaces it (as the file-by-file copy does).
TEST_P(StagingTest, AReadOnlyTargetIsLeftWritableAndTheNextRunReplacesIt) {
  fs::permissions(dst + "/a.txt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(Run().outcome, AlignmentOutcome::kNotAligned) << logText;
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "old a");
  EXPECT_NE(fs::status(dst + "/a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(ReadFile(dst + "/old/b.txt"), "new b");
  EXPECT_EQ(Run().outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "new a");
}

// A read-only source is placed as it is, then made writable: the next run can replace it; the
// writable ones are not looked at again.
TEST_P(StagingTest, AReadOnlySourceIsPlacedWritable) {
  fs::permissions(src + "/old/b.txt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(Run().outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(ReadFile(dst + "/old/b.txt"), "new b");
  EXPECT_NE(fs::status(dst + "/old/b.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(fs::status(dst + "/a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

// A staged file that cannot take its target's place is said where a script sees it, with the
// system's reason, as any file not aligned; the others are placed.
TEST_P(StagingTest, AFileThatCannotBePutInPlaceIsSaidOnStandardError) {
  class RefusingRename : public PausingPlatform {
   public:
    ErrorCode Rename(const std::string& from, const std::string& to) override {
      if (to.size() >= 5 && to.compare(to.size() - 5, 5, "a.txt") == 0) {
        return errors().accessDenied;
      }
      return PausingPlatform::Rename(from, to);
    }
  } refusing;
  LogFile log;
  RecordingProgress progress(refusing);
  EXPECT_EQ(Aligner(refusing, log, progress).Run(tree.Options()).outcome,
            AlignmentOutcome::kNotAligned);
  const std::string said =
      "diagnostic: " + NotAlignedDiagnostic(refusing, testing::Native(dst + "/a.txt"),
                                            refusing.errors().accessDenied);
  EXPECT_EQ(std::count(progress.calls.begin(), progress.calls.end(), said), 1);
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "old a");
  EXPECT_EQ(ReadFile(dst + "/old/b.txt"), "new b");
  EXPECT_EQ(FilesBelow(dst).size(), FilesBelow(src).size() + 1);  // nothing staged left
}

// A source that goes away during the staging (renamed, removed, unmounted) is no damaged tree:
// the run is given up once, the target as it was.
TEST_P(StagingTest, ASourceThatGoesAwayAbortsOnceAndTouchesNothing) {
  for (std::chrono::milliseconds pause : {kPauseBeforeEachFile, std::chrono::milliseconds(0)}) {
    SCOPED_TRACE(pause.count());
    // Once the second file is being staged, on whichever thread stages it.
    std::atomic<int> staged{0};
    std::atomic<bool> gone{false};
    auto goAway = [&](const std::string&) {
      std::error_code error;
      if (++staged == 2) gone = (fs::rename(src, src + ".gone", error), !error);
    };
    platform.Before("CreateNamelessFile", goAway);
    platform.Before("CreateTemporaryFile", goAway);
    const AlignmentResult result = Run(false, pause);
    platform.Before("CreateNamelessFile", nullptr);
    platform.Before("CreateTemporaryFile", nullptr);
    // Windows renames no directory that has a file open in it.
    if (!gone) GTEST_SKIP() << "the source cannot be renamed while it is read here";
    fs::rename(src + ".gone", src);
    const std::string said =
        "The source " + testing::Native(src) + " went away during the alignment.";
    EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted) << logText;
    EXPECT_EQ(result.abortMessage, said);
    EXPECT_EQ(logText.find("not aligned:"), std::string::npos) << logText;
    EXPECT_EQ(logText.find(kDataCorrupted), std::string::npos) << logText;
    EXPECT_EQ(Snapshot(dst), before);
  }
}

// The target's name swapped for a link to elsewhere during the run: nothing is written there,
// staged or file by file, and the run ends 3 saying so; what it staged is taken back.
TEST_P(StagingTest, ATargetSwappedForALinkMidRunIsNeverWrittenThrough) {
  for (bool staged : {true, false}) {
    SCOPED_TRACE(staged ? "staged" : "file by file");
    fs::remove_all(dst);
    fs::remove_all(dst + ".old");
    fs::remove_all(tree.tmp / "elsewhere");
    WriteFile(dst + "/vs.txt", "1");
    WriteFile(tree.tmp / "elsewhere/vs.txt", "9");
    if (!staged) {
      fs::remove(src + "/fgprint.txt");
      fs::remove(src + "/fgprint.txt.manifest");
    }
    platform.pauses = 0;
    bool swapped = false;
    platform.onPause = [&](int n) {
      std::error_code error;
      if (n != 2) return;
      fs::rename(dst, dst + ".old", error);
      if (!error) fs::create_directory_symlink(tree.tmp / "elsewhere", dst, error);
      swapped = !error;
    };
    const AlignmentResult result = Run();
    platform.onPause = nullptr;
    // Where the system makes no symbolic link, or renames no directory held open (Windows).
    if (!swapped) GTEST_SKIP() << "the target cannot be swapped for a link here";
    EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted) << logText;
    EXPECT_EQ(result.abortMessage, "The target " + testing::Native(dst) +
                                       " was replaced during the alignment; nothing more was "
                                       "written.");
    EXPECT_EQ(FilesBelow(tree.tmp / "elsewhere"), std::vector<std::string>{"vs.txt"});
    EXPECT_EQ(ReadFile(tree.tmp / "elsewhere/vs.txt"), "9");
    for (const std::string& file : FilesBelow(dst + ".old")) {
      EXPECT_EQ(file.find(".corvata-"), std::string::npos) << file;  // no staged file left
    }
    fs::remove(dst);
  }
}

TEST_P(StagingTest, AJournalLeftByARunCutBetweenItsRenamesIsFinishedFirst) {
  // What the cut run left: a.txt renamed already, b.txt still staged, the journal.
  WriteFile(dst + "/a.txt", "new a");
  const std::string staged =
      ".corvata-" + HostNamePart(platform.HostName()) + "-999999-00000000000000ab.tmp";
  WriteFile(dst + "/old/" + staged, "new b");
  JournalEntry a{".corvata-" + HostNamePart(platform.HostName()) + "-999999-00000000000000aa.tmp",
                 "a.txt", 5, Crc32(0, "new a", 5), std::nullopt};
  JournalEntry b{"old/" + staged, "old/b.txt", 5, Crc32(0, "new b", 5), std::nullopt};
  ASSERT_EQ(WriteJournal(SystemPlatform(), dst, {a, b}), 0);
  // The next run is told the source is unreadable: only the journal's work is done.
  fs::remove_all(src);
  Run();
  EXPECT_EQ(ReadFile(dst + "/old/b.txt"), "new b");
  EXPECT_FALSE(fs::exists(dst + "/" + std::string(kJournalFileName)));
  EXPECT_FALSE(fs::exists(dst + "/old/" + staged));
  EXPECT_NE(logText.find("Finishing the journal"), std::string::npos) << logText;
}

// A share is read once per run: every file of the source once, by its staging or, for the small
// top files, by the gates, whose bytes their copies are written from; the manifest, held by no
// one, once more by its copy.
TEST_P(StagingTest, EachFileOfTheSourceIsReadOnce) {
  CountReadsOfTheSource();
  ASSERT_EQ(Run().outcome, AlignmentOutcome::kOk) << logText;
  const std::map<std::string, std::uint64_t> sizes = SourceSizes();
  EXPECT_EQ(platform.bytesRead, BytesARunReads());
  EXPECT_EQ(FilesBelow(dst).size(), sizes.size() + 1);  // and the workstation's own file
}

// -changed compares what it left out on the target: with a manifest, the share is not read for
// it at all, without one each source once. A target edited in place with its size and time
// kept is staged all the same, and the run ends with the tree whole.
TEST_P(StagingTest, WhatChangedLeavesOutIsComparedOnTheTarget) {
  ASSERT_EQ(Run().outcome, AlignmentOutcome::kOk) << logText;
  const auto time = fs::last_write_time(dst + "/old/b.txt");
  WriteFile(dst + "/old/b.txt", "NEW B");
  fs::last_write_time(dst + "/old/b.txt", time);
  FileInfo edited;
  FileInfo source;
  ASSERT_EQ(SystemPlatform().Stat(dst + "/old/b.txt", true, &edited), 0);
  ASSERT_EQ(SystemPlatform().Stat(src + "/old/b.txt", true, &source), 0);
  if (edited.modifiedNs != source.modifiedNs) {
    GTEST_SKIP() << "this system cannot put a modification time back exactly";
  }
  CountReadsOfTheSource();
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(ReadFile(dst + "/old/b.txt"), "new b");
  EXPECT_EQ(logText.find("a.txt aligned successfully"), std::string::npos) << logText;
  const std::uint64_t fileBytes = 5;  // each of a.txt, old/b.txt and fresh/deeper/c.txt
  // The edited one is staged; without a manifest its source was read to compare it first.
  EXPECT_EQ(platform.bytesRead["old/b.txt"], GetParam() ? fileBytes : 2 * fileBytes);
  EXPECT_EQ(platform.bytesRead["a.txt"], GetParam() ? 0 : fileBytes);
  EXPECT_EQ(platform.bytesRead["fresh/deeper/c.txt"], GetParam() ? 0 : fileBytes);
}

// Without pauses the files are staged side by side on the workers: the tree is put in place
// whole, each file read once, and a file that changed before its staging still leaves the
// target as it was, with nothing staged left behind.
TEST_P(StagingTest, WithoutPausesTheWorkersStageTheSameTree) {
  for (int i = 0; i < 40; ++i) {
    WriteFile(src + "/many/f" + std::to_string(i),
              std::string(1000 + i, static_cast<char>('a' + i % 26)));
  }
  WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
  if (GetParam()) {
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, 2), 0);
  }
  const auto unchanged = Snapshot(dst);
  WriteFile(src + "/many/f17", std::string(1017, 'Z'));
  EXPECT_EQ(Run(false, std::chrono::milliseconds(0)).outcome,
            AlignmentOutcome::kFingerprintMismatch)
      << logText;
  EXPECT_EQ(Snapshot(dst), unchanged);
  WriteFile(src + "/many/f17", std::string(1017, static_cast<char>('a' + 17 % 26)));
  CountReadsOfTheSource();
  ASSERT_EQ(Run(false, std::chrono::milliseconds(0)).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(platform.pauses, 0);
  EXPECT_EQ(platform.bytesRead, BytesARunReads());
  for (const std::string& file : FilesBelow(src)) {
    EXPECT_EQ(ReadFile(dst + "/" + file), ReadFile(src + "/" + file)) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(FingerprintOrManifest, StagingTest, ::testing::Bool(),
                         [](const auto& test) {
                           return test.param ? "WithManifest" : "FingerprintOnly";
                         });

}  // namespace
}  // namespace corvata
