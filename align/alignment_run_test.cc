#include "align/alignment_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>

#include "align/log_file.h"
#include "fingerprint/fingerprint.h"
#include "platform/forwarding_platform.h"
#include "tests/recording_progress.h"
#include "tests/run_tree.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::RecordingProgress;
using testing::TempDir;
using testing::WriteFile;

// The transfer's pauses take no time.
class SleeplessPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void Sleep(std::chrono::milliseconds) override {}
};

class AlignmentRunTest : public ::testing::Test {
 protected:
  // Each run starts as a fresh one would: empty trees, a new log, a new list.
  void Reset() {
    log = std::make_unique<LogFile>();
    fs::remove_all(src);
    fs::remove_all(dst);
    fs::create_directories(src);
    list.clear();
  }

  AlignmentResult Run(RecordingProgress& progress, bool noMessages = false) {
    SleeplessPlatform platform(SystemPlatform());
    return Run(platform, progress, noMessages);
  }
  AlignmentResult Run(Platform& platform, RecordingProgress& progress, bool noMessages = false) {
    log->Open(SystemPlatform(), tmp / "corvata.log");
    AlignmentJob job = tree.Job(SystemPlatform());
    return RunAlignment(platform, *log, progress, job, list, noMessages);
  }

  std::vector<std::string> LogLines() {
    log->Close();
    std::vector<std::string> lines;
    std::istringstream in(testing::ReadLog(tmp / "corvata.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string Relative(const std::string& path) const {
    return fs::relative(path, path.rfind(dst, 0) == 0 ? dst : src).string();
  }

  testing::RunTree tree;
  const TempDir& tmp = tree.tmp;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
  std::unique_ptr<LogFile> log = std::make_unique<LogFile>();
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
      {"empty source", {}, false, AlignmentOutcome::kOk, {}, {}},
      {"version gate refused",
       {{"src/vs.txt", "1"}, {"src/a.txt", "a"}, {"dst/vs.txt", "2"}},
       false,
       AlignmentOutcome::kOk,
       {},
       {"vs.txt"}},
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
    EXPECT_EQ(progress.CountCalls("diagnostic"), 0);
    EXPECT_EQ(FilesBelow(dst), c.targetFiles);
    // A mismatch stops before the selection: not one pair is listed.
    if (c.outcome == AlignmentOutcome::kFingerprintMismatch) {
      EXPECT_TRUE(list.empty());
      for (const auto& line : LogLines()) EXPECT_EQ(line.find("added to aligned list"), line.npos);
    }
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
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), text);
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
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].rfind(list[0].targetPath + " not aligned: error code ", 0), 0u)
      << lines[lines.size() - 2];
  EXPECT_EQ(lines.back(), "Align error. Copy file " + list[1].sourcePath + ": source not found.");
}

// A platform that fails one kind of call in a way chosen by the test.
class SabotagedPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  std::function<void()> onOpenDirectory;
  std::function<void()> onSleep;
  bool failFingerprintRead = false;

  ErrorCode OpenDirectory(const std::string& p, Handle* d) override {
    if (onOpenDirectory) onOpenDirectory();
    return real().OpenDirectory(p, d);
  }
  void Sleep(std::chrono::milliseconds d) override {
    if (onSleep) onSleep();
    real().Sleep(d);
  }
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    ErrorCode e = real().OpenForReading(p, h);
    if (e == 0 && p.size() >= 11 && p.compare(p.size() - 11, 11, "fgprint.txt") == 0) {
      fingerprintFile_ = *h;
    }
    return e;
  }
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override {
    if (failFingerprintRead && h == fingerprintFile_) return errors().ioError;
    return real().Read(h, b, s, g);
  }

 private:
  Handle fingerprintFile_ = kNoHandle;
};

TEST_F(AlignmentRunTest, AnExceptionOfAnyTypeOutOfAnyStepEndsWith3) {
  static const struct {
    const char* name;
    bool fingerprintFile;
    int sabotage;      // 0 fingerprint read error, 1-3 listing throws, 4 the transfer throws
    const char* text;  // what the log and the diagnostic say, without the path
  } cases[] = {
      {"fingerprint file unreadable", true, 0, "Align error. Error reading "},
      {"listing out of memory", false, 1, "Align error. Out of memory."},
      {"listing throws a standard exception", false, 2, "Align error. disk on fire"},
      {"listing throws something else", false, 3, "Align error. Unknown error."},
      {"transfer throws", false, 4, "Align error. Unknown error."},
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
        platform.failFingerprintRead = true;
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
    }
    RecordingProgress progress(SystemPlatform());
    AlignmentResult result = Run(platform, progress);

    EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
    EXPECT_EQ(AlignErrorText(result.abortMessage).rfind(c.text, 0), 0u) << result.abortMessage;
    EXPECT_EQ(progress.CountCalls(std::string("diagnostic: ") + c.text), 1);
    EXPECT_EQ(progress.CountCalls("error: "), 0);
    EXPECT_TRUE(FilesBelow(dst).empty());
    std::vector<std::string> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.text, 0), 0u) << lines.back();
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
      {"copy, a directory", false, false, false, "locked", "", AlignmentOutcome::kNotAligned,
       "locked", {"a.txt", "sub/b.txt", "vs.txt"}},
      {"move, a directory", false, true, false, "locked", "", AlignmentOutcome::kNotAligned,
       "locked", {"a.txt", "sub/b.txt", "vs.txt"}},
      {"copy refused by the gate", false, false, true, "locked", "", AlignmentOutcome::kOk, "",
       {"vs.txt"}},
      {"check meets a directory", true, false, false, "locked", "", AlignmentOutcome::kAborted,
       "locked", {}},
      {"check meets a file", true, false, false, "", "sub/b.txt", AlignmentOutcome::kAborted,
       "sub/b.txt", {}},
      {"check meets a file, move", true, true, false, "", "a.txt", AlignmentOutcome::kAborted,
       "a.txt", {}},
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
    AlignmentJob job = tree.Job(platform, c.move ? TransferMode::kMove : TransferMode::kCopy);
    RecordingProgress progress(SystemPlatform());
    AlignmentResult result = RunAlignment(platform, *log, progress, job, list, false);

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(progress.CountCalls("error: "), 0) << "no box: nothing is known to be damaged";
    EXPECT_EQ(FilesBelow(dst), c.targetFiles);
    const std::string said = src + testing::Native(std::string("/") + c.said);
    std::vector<std::string> lines = LogLines();
    if (c.outcome == AlignmentOutcome::kAborted) {
      const std::string text = "Align error. Cannot read " + said + ": error code " + denied + ".";
      EXPECT_EQ(result.abortMessage, text.substr(std::string("Align error. ").size()));
      EXPECT_EQ(progress.CountCalls("diagnostic: " + text), 1);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), text);
      // Nothing touched: the source is whole too, in move mode as well.
      EXPECT_EQ(FilesBelow(src),
                (std::vector<std::string>{"a.txt", "fgprint.txt", "locked/secret", "sub/b.txt",
                                          "vs.txt"}));
    } else {
      const std::string line = said + " not aligned: error code " + denied + ".";
      EXPECT_EQ(std::count(lines.begin(), lines.end(), line), *c.said ? 1 : 0);
      EXPECT_TRUE(fs::exists(src + "/locked/secret"));
    }
  }
}

TEST(AlignErrorTextTest, MessageFollowsAfterOneBlank) {
  EXPECT_EQ(AlignErrorText("Copy file /s/a: source not found."),
            "Align error. Copy file /s/a: source not found.");
  EXPECT_EQ(AlignErrorText(""), "Align error.");
}

}  // namespace
}  // namespace corvata
