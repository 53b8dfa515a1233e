#include "align/aligner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "align/journal.h"
#include "align/log_file.h"
#include "align/staged_run.h"
#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "platform/forwarding_platform.h"
#include "platform/temporary_name.h"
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
using testing::TempDir;
using testing::WriteFile;

// The transfer's pauses take no time.
using SleeplessPlatform = SpecialPlatform;

class AlignmentRunTest : public ::testing::Test {
 protected:
  // Each run starts as a fresh one would: empty trees, a new log, a new list.
  void Reset() {
    log = std::make_unique<LogFile>();
    fs::remove_all(src);
    fs::remove_all(dst);
    fs::create_directories(src);
    list = {};
  }

  AlignmentResult Run(RecordingProgress& progress, bool noMessages = false) {
    SleeplessPlatform platform(SystemPlatform());
    return Run(platform, progress, noMessages);
  }
  AlignmentResult Run(Platform& platform, RecordingProgress& progress, bool noMessages = false) {
    log->Open(SystemPlatform(), tmp / "corvata.log");
    list = tree.Pairs();
    AlignmentOptions options = tree.Options();
    options.noMessages = noMessages;
    return Aligner(platform, *log, progress).Run(options);
  }

  std::vector<std::string> LogLines() {
    log->Close();
    return testing::Lines(testing::ReadLog(tmp / "corvata.log"));
  }

  std::string Relative(const std::string& path) const {
    return fs::relative(path, path.rfind(dst, 0) == 0 ? dst : src).string();
  }

  testing::RunTree tree;
  const TempDir& tmp = tree.tmp;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
  std::unique_ptr<LogFile> log = std::make_unique<LogFile>();
  // What the run will select when it selects everything, taken as it starts.
  AlignedList list;
};

TEST_F(AlignmentRunTest, OutcomesWithoutAnAbort) {
  static const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below tmp; "/" ends a directory
    bool noMessages;
    AlignmentOutcome outcome;
    std::vector<std::string> shown;
    std::vector<std::string> targetFiles;
    std::string refusal = "";  // why the version gate refused the copy: logged and a diagnostic
  } cases[] = {
      {"fingerprint mismatch",
       {{"src/vs.txt", "1"}, {"src/a.txt", "a"}, {"src/fgprint.txt", "1"}},
       false,
       AlignmentOutcome::kFingerprintMismatch,
       {"error: Data corrupted!"},
       {}},
      {"fingerprint mismatch without messages",
       {{"src/vs.txt", "1"}, {"src/a.txt", "a"}, {"src/fgprint.txt", "1"}},
       true,
       AlignmentOutcome::kFingerprintMismatch,
       {},
       {}},
      {"empty source",
       {},
       false,
       AlignmentOutcome::kOk,
       {},
       {},
       "Update refused: no vs.txt at or above the source."},
      {"version gate refused",
       {{"src/vs.txt", "1"}, {"src/a.txt", "a"}, {"dst/vs.txt", "2"}},
       false,
       AlignmentOutcome::kOk,
       {},
       {"vs.txt"},
       "Update refused: source version 1 is lower than target version 2."},
      {"version gate refused, no version file",
       {{"src/a.txt", "a"}, {"dst/vs.txt", "2"}},
       true,
       AlignmentOutcome::kOk,
       {},
       {"vs.txt"},
       "Update refused: no vs.txt at or above the source."},
      {"everything copied",
       {{"src/vs.txt", "1"}, {"src/a.txt", "a"}, {"src/sub/b.txt", "b"}},
       false,
       AlignmentOutcome::kOk,
       {},
       {"a.txt", "sub/b.txt", "vs.txt"}},
      {"one copy failed",
       {{"src/vs.txt", "1"}, {"src/a.txt", "a"}, {"src/sub/b.txt", "b"}, {"dst/a.txt/", ""}},
       false,
       AlignmentOutcome::kNotAligned,
       {},
       {"sub/b.txt", "vs.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    for (const auto& [path, contents] : c.files) {
      if (path.back() == '/') {
        fs::create_directories(tmp / path);
      } else {
        WriteFile(tmp / path, contents);
      }
    }
    RecordingProgress progress(SystemPlatform());
    AlignmentResult result = Run(progress, c.noMessages);

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.abortMessage, "");
    std::vector<std::string> shown;
    for (const auto& call : progress.calls) {
      if (call.rfind("error: ", 0) == 0 || call.rfind("info: ", 0) == 0) shown.push_back(call);
    }
    EXPECT_EQ(shown, c.shown);
    // Each file that was not aligned, and a refusal, is a diagnostic for a person watching,
    // never a box; a refusal is the log's first line, before the fingerprint gate's.
    // With -nomsg a mismatch's "Data corrupted!" is a diagnostic too: no box, but still said.
    const bool failed = c.outcome == AlignmentOutcome::kNotAligned;
    const bool refused = !c.refusal.empty();
    const bool unboxed = c.noMessages && c.outcome == AlignmentOutcome::kFingerprintMismatch;
    EXPECT_EQ(progress.CountCalls("diagnostic"),
              (failed ? 1 : 0) + (refused ? 1 : 0) + (unboxed ? 1 : 0));
    if (refused) {
      EXPECT_EQ(progress.CountCalls("diagnostic: " + c.refusal), 1);
      const std::vector<std::string> lines = LogLines();
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[0], c.refusal);
      EXPECT_EQ(lines[1], "Fingerprint file not found");
    }
    if (failed) {
      const std::string a = testing::Native(dst + "/a.txt");
      EXPECT_EQ(progress.CountCalls("diagnostic: corvata: " + a + " not aligned: error code "), 1);
    }
    EXPECT_EQ(FilesBelow(dst), c.targetFiles);
    // A copy is compared as it is staged, so the selection is logged first; but nothing is
    // placed, and the log's last word before the summary says why.
    if (c.outcome == AlignmentOutcome::kFingerprintMismatch) {
      EXPECT_EQ(progress.CountCalls("summary: Aligned 0 of "), 1);
      const std::vector<std::string> lines = LogLines();
      for (const auto& line : lines) EXPECT_EQ(line.find("aligned successfully"), line.npos);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], "Data corrupted!");
    }
  }
}

// A killed run's staged files go with the next run that takes the target's lock, whatever it
// does there (a copy writing elsewhere, a copy the version gate refuses, a move), even from a
// directory it never writes to; another machine's stay. A dry run
// changes nothing, but says that a journal is pending.
TEST_F(AlignmentRunTest, WhatAKilledRunLeftGoesWithTheNextRunThatTakesTheLock) {
  Platform& system = SystemPlatform();
  long dead = 4194000;
  while (system.ProcessExists(dead)) --dead;
  const std::string host = system.HostName();
  struct Case {
    const char* name;
    const char* targetVersion;
    TransferMode mode;
    bool dryRun;
  } cases[] = {{"copy", "1", TransferMode::kCopy, false},
               {"refused copy", "2", TransferMode::kCopy, false},
               {"move", "1", TransferMode::kMove, false},
               {"dry run", "1", TransferMode::kCopy, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteFile(src + "/vs.txt", "1");
    WriteFile(src + "/a.txt", "a");
    WriteFile(dst + "/vs.txt", c.targetVersion);
    const std::string stale = dst + "/untouched/" + TemporaryFileName(host, dead);
    const std::string foreign = dst + "/untouched/" + TemporaryFileName("elsewhere", dead);
    for (const std::string& file : {stale, foreign}) WriteFile(file, "staged");
    WriteFile(dst + "/" + kJournalFileName, "not a journal\n");
    RecordingProgress progress(SystemPlatform());
    SleeplessPlatform platform(SystemPlatform());
    AlignmentOptions options = tree.Options(c.mode);
    if (c.dryRun) {
      EXPECT_EQ(Aligner(platform, *log, progress).DryRun(options).outcome, AlignmentOutcome::kOk);
      EXPECT_EQ(progress.CountCalls("diagnostic: " + PendingJournalText(testing::Native(dst))), 1);
    } else {
      Aligner(platform, *log, progress).Run(options);
    }
    EXPECT_EQ(testing::PathExists(stale), c.dryRun);
    EXPECT_TRUE(testing::PathExists(foreign));
  }
}

TEST_F(AlignmentRunTest, VanishedSourceAbortsAfterTheFilesBeforeIt) {
  WriteFile(src + "/vs.txt", "1");
  WriteFile(src + "/a.txt", "a");
  WriteFile(src + "/b.txt", "b");
  std::string vanished;
  RecordingProgress progress(SystemPlatform());
  // The pumps come before each pair's file work: the second pair's source goes just in time.
  progress.onPump = [&](int pump) {
    if (pump == 2) {
      vanished = list[1].sourcePath;
      fs::remove(vanished);
    }
  };
  AlignmentResult result = Run(progress);

  EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
  EXPECT_EQ(result.abortMessage, "Copy file " + vanished + ": source not found.");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(FilesBelow(dst), std::vector<std::string>{Relative(list[0].targetPath)});
  const std::string text = "Align error. Copy file " + vanished + ": source not found.";
  EXPECT_EQ(progress.CountCalls("diagnostic: " + text), 1);
  EXPECT_EQ(progress.CountCalls("error: "), 0);
  std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], text);
  // The summary closes the log and counts what was done before the abort.
  EXPECT_EQ(lines.back().rfind("Aligned 1 of 3 files, 0 not aligned, in ", 0), 0u) << lines.back();
  // Nothing of the progress is drawn after the abort: the stop comes before its message.
  const std::vector<std::string> tail(progress.calls.end() - 3, progress.calls.end());
  EXPECT_EQ(tail[0], "work aborted");
  EXPECT_EQ(tail[1], "diagnostic: " + text);
  EXPECT_EQ(tail[2], "summary: " + SummaryText(result.summary));
}

TEST_F(AlignmentRunTest, FailedCopyFollowedByAnAbortEndsWith3) {
  WriteFile(src + "/vs.txt", "1");
  WriteFile(src + "/a.txt", "a");
  WriteFile(src + "/b.txt", "b");
  RecordingProgress progress(SystemPlatform());
  progress.onPump = [&](int pump) {
    if (pump == 1) fs::create_directories(list[0].targetPath);  // the first copy fails
    if (pump == 2) fs::remove(list[1].sourcePath);              // the second source vanishes
  };
  AlignmentResult result = Run(progress);

  // The abort wins over the failed copy before it.
  EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
  std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3].rfind(list[0].targetPath + " not aligned: error code ", 0), 0u)
      << lines[lines.size() - 3];
  EXPECT_EQ(lines[lines.size() - 2],
            "Align error. Copy file " + list[1].sourcePath + ": source not found.");
  EXPECT_EQ(lines.back().rfind("Aligned 0 of 3 files, 1 not aligned, in ", 0), 0u) << lines.back();
}

TEST_F(AlignmentRunTest, AMissingSourceDirectoryAbortsACopyButNotAMove) {
  for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
    SCOPED_TRACE(mode == TransferMode::kCopy ? "copy" : "move");
    Reset();
    fs::remove_all(src);
    log->Open(SystemPlatform(), tmp / "corvata.log");
    RecordingProgress progress(SystemPlatform());
    SleeplessPlatform platform(SystemPlatform());
    AlignmentResult result = Aligner(platform, *log, progress).Run(tree.Options(mode));
    if (mode == TransferMode::kCopy) {
      const std::string text = "Align error. Source directory " + src + " not found.";
      EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
      EXPECT_EQ(progress.CountCalls("diagnostic: "), 1);
      EXPECT_EQ(progress.CountCalls("diagnostic: " + text), 1);
      const std::vector<std::string> lines = LogLines();
      ASSERT_EQ(lines.size(), 2u);  // the reason, then the summary
      EXPECT_EQ(lines[0], text);
    } else {
      // A move that ran before took the source directory away with its last file.
      EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
      EXPECT_EQ(progress.CountCalls("diagnostic: "), 0);
      EXPECT_EQ(progress.CountCalls("work aborted"), 0);
    }
    EXPECT_FALSE(testing::PathExists(dst));
  }
}

// A source that is a file names no directory to align: the run is refused in either mode, and
// the file is left where it is.
TEST_F(AlignmentRunTest, ASourceThatIsAFileAbortsACopyAndAMove) {
  for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
    SCOPED_TRACE(mode == TransferMode::kCopy ? "copy" : "move");
    Reset();
    fs::remove_all(src);
    testing::WriteFile(src, "a file\n");
    log->Open(SystemPlatform(), tmp / "corvata.log");
    RecordingProgress progress(SystemPlatform());
    SleeplessPlatform platform(SystemPlatform());
    AlignmentResult result = Aligner(platform, *log, progress).Run(tree.Options(mode));
    const std::string text = "Align error. Source directory " + src + " is not a directory.";
    EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
    EXPECT_EQ(progress.CountCalls("diagnostic: "), 1);
    EXPECT_EQ(progress.CountCalls("diagnostic: " + text), 1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);  // the reason, then the summary
    EXPECT_EQ(lines[0], text);
    EXPECT_EQ(testing::ReadFile(src), "a file\n");
    EXPECT_FALSE(testing::PathExists(dst));
  }
}

// A platform that fails one kind of call in a way chosen by the test.
class SabotagedPlatform : public SpecialPlatform {
 public:
  explicit SabotagedPlatform(Platform& target) : SpecialPlatform(target) {
    Before("OpenDirectory", [this](const std::string&) {
      if (onOpenDirectory) onOpenDirectory();
    });
    Before("Sleep", [this](const std::string&) {
      if (onSleep) onSleep();
    });
  }

  std::function<void()> onOpenDirectory;
  std::function<void()> onSleep;
  const char* failReadsOf = nullptr;  // the name of the file whose reads fail

  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    ErrorCode e = real().OpenForReading(p, h);
    const std::string name = failReadsOf != nullptr ? failReadsOf : "";
    if (e == 0 && !name.empty() && p.size() >= name.size() &&
        p.compare(p.size() - name.size(), name.size(), name) == 0) {
      failingFile_ = *h;
    }
    return e;
  }
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override {
    if (failReadsOf != nullptr && h == failingFile_) return errors().ioError;
    return real().Read(h, b, s, g);
  }

 private:
  Handle failingFile_ = kNoHandle;
};

// A move ignores the version files: it moves whatever they say, and says nothing of them.
TEST_F(AlignmentRunTest, AMoveAsksNoVersionGateAndSaysNothingOfIt) {
  static const struct {
    const char* name;
    const char* sourceVersion;  // null: none
    const char* targetVersion;
  } cases[] = {
      {"a lower source version", "1", "5"},
      {"no source version", nullptr, "5"},
      {"a version file that is a directory", "/", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteFile(src + "/a.txt", "a");
    if (c.sourceVersion != nullptr && std::string(c.sourceVersion) == "/") {
      fs::create_directories(src + "/vs.txt");
    } else if (c.sourceVersion != nullptr) {
      WriteFile(src + "/vs.txt", c.sourceVersion);
    }
    WriteFile(dst + "/vs.txt", c.targetVersion);
    RecordingProgress progress(SystemPlatform());
    SleeplessPlatform platform(SystemPlatform());
    log->Open(SystemPlatform(), tmp / "corvata.log");
    const AlignmentResult result =
        Aligner(platform, *log, progress).Run(tree.Options(TransferMode::kMove));
    EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "a");
    EXPECT_FALSE(fs::exists(src + "/a.txt"));
    EXPECT_EQ(progress.CountCalls("diagnostic"), 0);
    for (const std::string& line : LogLines()) {
      EXPECT_EQ(line.find("Update refused"), std::string::npos) << line;
    }
  }
}

TEST_F(AlignmentRunTest, AnExceptionOfAnyTypeOutOfAnyStepEndsWith3) {
  static const struct {
    const char* name;
    bool fingerprintFile;
    int sabotage;      // 0 fingerprint read error, 1-3 listing throws, 4 the transfer throws,
                       // 5 version file read error
    const char* text;  // what the log and the diagnostic say, without the path
  } cases[] = {
      {"fingerprint file unreadable", true, 0, "Align error. Error reading "},
      {"listing out of memory", false, 1, "Align error. Out of memory."},
      {"listing throws a standard exception", false, 2, "Align error. disk on fire"},
      {"listing throws something else", false, 3, "Align error. Unknown error."},
      {"transfer throws", false, 4, "Align error. Unknown error."},
      {"version file unreadable", false, 5, "Align error. Error reading "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteFile(src + "/vs.txt", "1");
    WriteFile(src + "/a.txt", "a");
    if (c.fingerprintFile) WriteFile(src + "/fgprint.txt", "1");
    SleeplessPlatform sleepless(SystemPlatform());
    SabotagedPlatform platform(sleepless);
    switch (c.sabotage) {
      case 0:
        platform.failReadsOf = "fgprint.txt";
        break;
      case 1:
        platform.onOpenDirectory = [] { throw std::bad_alloc(); };
        break;
      case 2:
        platform.onOpenDirectory = [] { throw std::runtime_error("disk on fire"); };
        break;
      case 3:
        platform.onOpenDirectory = [] { throw 42; };
        break;
      case 4:
        platform.onSleep = [] { throw 42; };
        break;
      case 5:
        // The version gate is the run's first step: its error ends the run as any other.
        WriteFile(dst + "/vs.txt", "1");
        platform.failReadsOf = "vs.txt";
        break;
    }
    RecordingProgress progress(SystemPlatform());
    AlignmentResult result = Run(platform, progress);

    EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
    EXPECT_EQ(AlignErrorText(result.abortMessage).rfind(c.text, 0), 0u) << result.abortMessage;
    EXPECT_EQ(progress.CountCalls(std::string("diagnostic: ") + c.text), 1);
    EXPECT_EQ(progress.CountCalls("error: "), 0);
    EXPECT_EQ(FilesBelow(dst),
              c.sabotage == 5 ? std::vector<std::string>{"vs.txt"} : std::vector<std::string>{});
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].rfind(c.text, 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), SummaryText(result.summary));
  }
}

// Refuses, as the system refuses another user, the opening of one directory or one file of the
// source (root reads anything, so the refusal is simulated).
class Unreadable : public SleeplessPlatform {
 public:
  Unreadable(std::string directoryName, std::string filePath)
      : SleeplessPlatform(SystemPlatform()),
        directoryName_(std::move(directoryName)),
        filePath_(std::move(filePath)) {}
  ErrorCode OpenDirectoryAt(Handle parent, const std::string& name, Handle* d) override {
    if (name == directoryName_) return errors().accessDenied;
    return real().OpenDirectoryAt(parent, name, d);
  }
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    if (p == filePath_) return errors().accessDenied;
    return real().OpenForReading(p, h);
  }

 private:
  std::string directoryName_;
  std::string filePath_;
};

TEST_F(AlignmentRunTest, WhatCannotBeReadIsSaidNeverSkipped) {
  const std::string denied = std::to_string(SystemPlatform().errors().accessDenied);
  static const struct {
    const char* name;
    bool fingerprintFile;  // a matching one: only what cannot be read stands in the way
    bool move;
    bool gateRefuses;
    const char* directory;  // whose opening is refused
    const char* file;       // below src, whose opening is refused
    AlignmentOutcome outcome;
    const char* said;  // below src: the log line or the abort names it
    std::vector<std::string> targetFiles;
  } cases[] = {
      {"copy, a directory",
       false,
       false,
       false,
       "locked",
       "",
       AlignmentOutcome::kNotAligned,
       "locked",
       {"a.txt", "sub/b.txt", "vs.txt"}},
      {"move, a directory",
       false,
       true,
       false,
       "locked",
       "",
       AlignmentOutcome::kNotAligned,
       "locked",
       {"a.txt", "sub/b.txt", "vs.txt"}},
      {"copy refused by the gate",
       false,
       false,
       true,
       "locked",
       "",
       AlignmentOutcome::kOk,
       "",
       {"vs.txt"}},
      {"check meets a directory",
       true,
       false,
       false,
       "locked",
       "",
       AlignmentOutcome::kAborted,
       "locked",
       {}},
      {"check meets a file",
       true,
       false,
       false,
       "",
       "sub/b.txt",
       AlignmentOutcome::kAborted,
       "sub/b.txt",
       {}},
      {"check meets a file, move",
       true,
       true,
       false,
       "",
       "a.txt",
       AlignmentOutcome::kAborted,
       "a.txt",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteFile(src + "/vs.txt", "2");
    WriteFile(src + "/a.txt", "a");
    WriteFile(src + "/sub/b.txt", "b");
    WriteFile(src + "/locked/secret", "s");
    if (c.gateRefuses) WriteFile(dst + "/vs.txt", "3");
    if (c.fingerprintFile) {
      WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
    }
    const std::string file = *c.file ? src + testing::Native(std::string("/") + c.file) : "";
    Unreadable platform(c.directory, file);
    log->Open(SystemPlatform(), tmp / "corvata.log");
    RecordingProgress progress(SystemPlatform());
    AlignmentResult result =
        Aligner(platform, *log, progress)
            .Run(tree.Options(c.move ? TransferMode::kMove : TransferMode::kCopy));

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(progress.CountCalls("error: "), 0) << "no box: nothing is known to be damaged";
    EXPECT_EQ(FilesBelow(dst), c.targetFiles);
    const std::string said = src + testing::Native(std::string("/") + c.said);
    std::vector<std::string> lines = LogLines();
    if (c.outcome == AlignmentOutcome::kAborted) {
      const std::string text = "Align error. Cannot read " + said + ": error code " + denied + ".";
      EXPECT_EQ(result.abortMessage, text.substr(std::string("Align error. ").size()));
      EXPECT_EQ(progress.CountCalls("diagnostic: " + text), 1);
      // The abort's line, then the summary closes the log.
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2], text);
      EXPECT_EQ(lines.back().rfind("Aligned 0 of ", 0), 0u) << lines.back();
      // Nothing touched: the source is whole too, in move mode as well.
      EXPECT_EQ(FilesBelow(src), (std::vector<std::string>{"a.txt", "fgprint.txt", "locked/secret",
                                                           "sub/b.txt", "vs.txt"}));
    } else {
      const std::string line = said + " not aligned: error code " + denied + ".";
      EXPECT_EQ(std::count(lines.begin(), lines.end(), line), *c.said ? 1 : 0);
      // Counted as it is named: the summary's "not aligned" are the lines that say so.
      EXPECT_EQ(result.summary.notAligned, *c.said ? 1u : 0u);
      // The person watching learns it as for a file, with the system's words for the code.
      const ErrorCode code = SystemPlatform().errors().accessDenied;
      EXPECT_EQ(progress.CountCalls("diagnostic: corvata: " + said + " not aligned: error code " +
                                    denied + " (" + SystemPlatform().DescribeError(code) + ")"),
                *c.said ? 1 : 0);
      EXPECT_TRUE(fs::exists(src + "/locked/secret"));
    }
  }
}

// A clock that moves 50 ms with every pause of the transfer, and only then.
class PausedClockPlatform : public SpecialPlatform {
 public:
  PausedClockPlatform() : nowMs(clockMs.emplace(7000)) {}
  std::int64_t& nowMs;  // the clock
};

TEST_F(AlignmentRunTest, SummaryCountsWhatWasDoneAndClosesTheLog) {
  WriteFile(src + "/vs.txt", "1");
  WriteFile(src + "/a.txt", "aaaa");
  WriteFile(src + "/sub/b.txt", "bb");
  fs::create_directories(dst + "/a.txt");  // its copy fails
  PausedClockPlatform platform;
  RecordingProgress progress(SystemPlatform());
  AlignmentResult result = Run(platform, progress);

  EXPECT_EQ(result.outcome, AlignmentOutcome::kNotAligned);
  EXPECT_EQ(result.summary.selected, 3u);
  EXPECT_EQ(result.summary.aligned, 2u);
  EXPECT_EQ(result.summary.notAligned, 1u);
  EXPECT_EQ(result.summary.elapsedMs, 150);
  const std::string summary = "Aligned 2 of 3 files, 1 not aligned, in 0.2 s.";
  EXPECT_EQ(LogLines().back(), summary);
  // The transfer announced its pairs and their bytes, then each pair with its own.
  EXPECT_EQ(progress.CountCalls("starting 3 7"), 1);
  EXPECT_EQ(progress.CountCalls("done "), 3);
  EXPECT_EQ(progress.CountCalls("done 4 failed"), 1);
  EXPECT_EQ(progress.CountCalls("done 2 aligned"), 1);
  EXPECT_EQ(progress.CountCalls("done 1 aligned"), 1);
  EXPECT_EQ(progress.calls.back(), "summary: " + summary);
  EXPECT_EQ(progress.CountCalls("summary: "), 1);
  EXPECT_EQ(progress.CountCalls("work aborted"), 0);
}

// The paused clock, and every file opened or directory listed, noted; stops once the clock
// moved stopAtMs (-1: never).
class WatchedClockPlatform : public PausedClockPlatform {
 public:
  WatchedClockPlatform() {
    Before("OpenForReading", [this](const std::string& p) { opened.push_back(p); });
    Before("OpenDirectory", [this](const std::string& p) { opened.push_back(p); });
  }
  bool StopRequested() override { return stopAtMs >= 0 && nowMs - 7000 >= stopAtMs; }
  std::vector<std::string> opened;
  std::int64_t stopAtMs = -1;
};

// The start delay is waited before anything is read: a stop during it ends the run as any other
// stop does, with nothing read and nothing placed; a run that waits it out is the run without
// it, whose summary leaves the wait out.
TEST_F(AlignmentRunTest, TheStartDelayComesBeforeAnythingIsReadAndAStopEndsIt) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "waited out");
    Reset();
    WriteFile(src + "/vs.txt", "1");
    WriteFile(src + "/a.txt", "aaaa");
    WatchedClockPlatform platform;
    platform.stopAtMs = stop ? 1200 : -1;
    RecordingProgress progress(platform);
    log->Open(SystemPlatform(), tmp / "corvata.log");
    AlignmentOptions options = tree.Options();
    options.startDelay = std::chrono::milliseconds(1550);
    AlignmentResult result = Aligner(platform, *log, progress).Run(options);
    const std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Waiting 1.6 s before the start.");
    if (stop) {
      EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
      EXPECT_EQ(result.abortMessage, kInterrupted);
      EXPECT_EQ(platform.nowMs - 7000, 1200);
      EXPECT_EQ(lines, (std::vector<std::string>{
                           "Waiting 1.6 s before the start.", "Align error. Interrupted.",
                           "Aligned 0 of 0 files, 0 not aligned, in 0.0 s."}));
      for (const std::string& opened : platform.opened) {
        EXPECT_NE(opened.rfind(src, 0), 0u) << opened << " was read";
      }
      EXPECT_FALSE(fs::exists(dst));
      EXPECT_EQ(progress.CountCalls("work aborted"), 1);
      EXPECT_EQ(progress.CountCalls("starting "), 0);
    } else {
      EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
      EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "vs.txt"}));
      // Two pauses of 50 ms after the 1550 ms of the wait.
      EXPECT_EQ(platform.nowMs - 7000, 1650);
      EXPECT_EQ(result.summary.elapsedMs, 100);
      EXPECT_EQ(lines.back(), "Aligned 2 of 2 files, 0 not aligned, in 0.1 s.");
    }
    EXPECT_EQ(progress.calls.back().rfind("summary: ", 0), 0u);
  }
}

TEST_F(AlignmentRunTest, EveryRunEndsWithItsSummaryEvenWithoutATransfer) {
  static const struct {
    const char* name;
    bool mismatch;
    const char* summary;
  } cases[] = {
      // The copy is compared as it is staged: its three files were selected and staged (after
      // their pauses), none was placed.
      // A tree that does not match selects nothing.
      {"fingerprint mismatch", true, "Aligned 0 of 0 files, 0 not aligned, in 0.2 s."},
      {"version gate refused", false, "Aligned 0 of 0 files, 0 not aligned, in 0.0 s."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteFile(src + "/vs.txt", "1");
    WriteFile(src + "/a.txt", "a");
    if (c.mismatch) {
      WriteFile(src + "/fgprint.txt", "1");
    } else {
      WriteFile(dst + "/vs.txt", "2");
    }
    RecordingProgress progress(SystemPlatform());
    PausedClockPlatform platform;
    Run(platform, progress);
    EXPECT_EQ(LogLines().back(), c.summary);
    EXPECT_EQ(progress.CountCalls("starting"), c.mismatch ? 1 : 0);
    EXPECT_EQ(progress.calls.back(), std::string("summary: ") + c.summary);
    EXPECT_FALSE(fs::exists(dst + "/a.txt"));
  }
}

TEST(SummaryTextTest, CountsAndTenthsOfASecond) {
  static const struct {
    AlignmentSummary summary;
    const char* text;
  } cases[] = {
      {{300, 298, 2, 16'200, std::nullopt}, "Aligned 298 of 300 files, 2 not aligned, in 16.2 s."},
      {{0, 0, 0, 0, std::nullopt}, "Aligned 0 of 0 files, 0 not aligned, in 0.0 s."},
      {{5, 5, 0, 16'249, std::nullopt}, "Aligned 5 of 5 files, 0 not aligned, in 16.2 s."},
      {{5, 5, 0, 16'250, std::nullopt}, "Aligned 5 of 5 files, 0 not aligned, in 16.3 s."},
      {{5, 1, 0, 61'000, std::nullopt}, "Aligned 1 of 5 files, 0 not aligned, in 61.0 s."},
      {{1, 1, 0, -3, std::nullopt}, "Aligned 1 of 1 file, 0 not aligned, in 0.0 s."},
      {{1, 0, 1, 0, std::nullopt}, "Aligned 0 of 1 file, 1 not aligned, in 0.0 s."},
      {{2, 1, 1, 0, std::nullopt}, "Aligned 1 of 2 files, 1 not aligned, in 0.0 s."},
      // -changed: what it left out and did not copy after all, before the time.
      {{0, 0, 0, 140, 12}, "Aligned 0 of 0 files, 0 not aligned, 12 unchanged, in 0.1 s."},
      {{3, 2, 1, 0, 0}, "Aligned 2 of 3 files, 1 not aligned, 0 unchanged, in 0.0 s."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SummaryText(c.summary), c.text);
  }
}

TEST_F(AlignmentRunTest, DryRunDecidesAsARunAndListsInsteadOfTransferring) {
  static const struct {
    const char* name;
    const char* targetVersion;  // null: no version file in the target
    bool mismatch;
    TransferMode mode;
    AlignmentOutcome outcome;
    const char* verb;      // null: nothing listed
    bool checked = false;  // the source matches its fingerprint file: the run would stage it
  } cases[] = {
      {"copy of a checked tree", nullptr, false, TransferMode::kCopy, AlignmentOutcome::kOk,
       "copy ", true},
      {"move of a checked tree", nullptr, false, TransferMode::kMove, AlignmentOutcome::kOk,
       "move ", true},
      {"copy", nullptr, false, TransferMode::kCopy, AlignmentOutcome::kOk, "copy "},
      {"move", nullptr, false, TransferMode::kMove, AlignmentOutcome::kOk, "move "},
      {"version gate refused", "2", false, TransferMode::kCopy, AlignmentOutcome::kOk, nullptr},
      {"move, a higher target version", "2", false, TransferMode::kMove, AlignmentOutcome::kOk,
       "move "},
      {"fingerprint mismatch", nullptr, true, TransferMode::kCopy,
       AlignmentOutcome::kFingerprintMismatch, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteFile(src + "/vs.txt", "1");
    WriteFile(src + "/a.txt", "a");
    WriteFile(src + "/sub/b.txt", "b");
    if (c.mismatch) WriteFile(src + "/fgprint.txt", "1");
    if (c.checked) {
      WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
    }
    if (c.targetVersion != nullptr) WriteFile(dst + "/vs.txt", c.targetVersion);
    if (c.targetVersion == nullptr) fs::remove_all(dst);
    const auto sourceBefore = Snapshot(src);
    const auto targetBefore = Snapshot(dst);
    const bool targetExisted = fs::exists(dst);

    RecordingProgress progress(SystemPlatform());
    list = tree.Pairs();
    AlignmentResult result = Aligner(SystemPlatform(), *log, progress).DryRun(tree.Options(c.mode));

    EXPECT_EQ(result.outcome, c.outcome);
    std::vector<std::string> listed;
    for (const auto& call : progress.calls) {
      if (call.rfind("info: ", 0) == 0) listed.push_back(call.substr(6));
    }
    std::vector<std::string> expected;
    if (c.verb != nullptr) {
      ASSERT_EQ(list.size(), c.checked ? 4u : 3u);
      for (const auto& pair : list) {
        expected.push_back(c.verb + pair.sourcePath + " -> " + pair.targetPath);
      }
      // The fingerprint file goes last, so that a target never holds it without its tree.
      std::stable_partition(expected.begin(), expected.end(), [](const std::string& line) {
        return line.find("fgprint.txt") == std::string::npos;
      });
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(progress.CountCalls("error: Data corrupted!"), c.mismatch ? 1 : 0);
    // The dry run says why a copy would do nothing, as the run would.
    const bool refused = c.mode == TransferMode::kCopy && c.targetVersion != nullptr;
    // A copy that would be staged says so beside the list.
    const bool staged = c.checked && c.mode == TransferMode::kCopy;
    EXPECT_EQ(progress.CountCalls("diagnostic"), refused || staged ? 1 : 0);
    EXPECT_EQ(progress.CountCalls("diagnostic: " + WouldStageText(4)), staged ? 1 : 0);
    EXPECT_EQ(progress.CountCalls(
                  "diagnostic: Update refused: source version 1 is lower than target version 2."),
              refused ? 1 : 0);
    EXPECT_EQ(progress.CountCalls("pump"), 0);
    EXPECT_EQ(progress.CountCalls("summary"), 0);
    EXPECT_EQ(Snapshot(src), sourceBefore);
    EXPECT_EQ(Snapshot(dst), targetBefore);
    EXPECT_EQ(fs::exists(dst), targetExisted);
  }
}

// The gate reads only the top files of a copy it stages, and keeps of a tree it reads whole only
// what the run compares with afterwards: a dry run without -changed compares nothing.
TEST_F(AlignmentRunTest, EachRunAsksTheGateForWhatItComparesWithAfterwards) {
  static const struct {
    const char* name;
    bool dryRun;
    TransferMode mode;
    bool onlyChanged;
    GateReading reading;
  } cases[] = {
      {"dry copy", true, TransferMode::kCopy, false, GateReading::kWholeTreeVerdict},
      {"dry move", true, TransferMode::kMove, false, GateReading::kWholeTreeVerdict},
      {"dry copy, -changed", true, TransferMode::kCopy, true, GateReading::kWholeTree},
      {"copy", false, TransferMode::kCopy, false, GateReading::kTopFiles},
      {"copy, -changed", false, TransferMode::kCopy, true, GateReading::kTopFiles},
      {"move", false, TransferMode::kMove, false, GateReading::kWholeTree},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    WriteFile(src + "/vs.txt", "1");
    WriteFile(src + "/a.txt", "a");
    WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
    std::vector<GateReading> asked;
    SourceGate gate = [&asked](Platform& p, Log& l, const std::string& dir, bool check,
                               const TrustedKeys& trust, GateReading reading) {
      asked.push_back(reading);
      return CheckSourceFingerprint(p, l, dir, check, trust, reading);
    };
    SleeplessPlatform platform(SystemPlatform());
    RecordingProgress progress(platform);
    AlignmentOptions options = tree.Options(c.mode);
    options.onlyChanged = c.onlyChanged;
    Aligner aligner(platform, *log, progress, MakeCopyRunner, gate);
    const AlignmentResult result = c.dryRun ? aligner.DryRun(options) : aligner.Run(options);
    EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
    EXPECT_EQ(asked, std::vector<GateReading>{c.reading});
  }
}

TEST(DryRunLineTest, NamesTheModeTheSourceAndTheTarget) {
  EXPECT_EQ(DryRunLine({"/s/a b", "/t/a b"}, TransferMode::kCopy), "copy /s/a b -> /t/a b");
  EXPECT_EQ(DryRunLine({"/s/a", "/t/a"}, TransferMode::kMove), "move /s/a -> /t/a");
  // A name's line end or escape sequence neither breaks the line nor reaches the terminal.
  EXPECT_EQ(DryRunLine({"/s/a\nb", "/t/\x1b[2J\xff"}, TransferMode::kCopy),
            "copy /s/a\\x0Ab -> /t/\\x1B[2J\\xFF");
}

TEST(AlignErrorTextTest, MessageFollowsAfterOneBlank) {
  EXPECT_EQ(AlignErrorText("Copy file /s/a: source not found."),
            "Align error. Copy file /s/a: source not found.");
  EXPECT_EQ(AlignErrorText(""), "Align error.");
}

}  // namespace
}  // namespace corvata
