// The rollback guard: its decision for each remembered and signed tree, the state it keeps per
// target however the target is spelt, and its step in a run, fed by a gate that reports a
// signed tree.
#include "align/rollback_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "align/aligner.h"
#include "align/log_file.h"
#include "align/program_copy_runners.h"
#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fs/path_text.h"
#include "platform/forwarding_platform.h"
#include "testing/fault_injecting_platform.h"
#include "testing/special_platform.h"
#include "tests/recording_progress.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RecordingProgress;
using testing::Snapshot;
using testing::TempDir;
using testing::WriteFile;

// What the state holds for the target dir that aligned entry: the entry under its stable name
// and its resolved path, one key where they are one (POSIX).
RollbackState Remembering(const std::string& dir, const RollbackEntry& entry) {
  Platform& platform = SystemPlatform();
  return {{StablePathNameOf(platform, dir), entry}, {ResolvedPathName(platform, dir), entry}};
}

TEST(JudgeSignedTreeTest, EachRememberedAndSignedTree) {
  const RollbackEntry nine{9, "aa", "office"};
  static const struct {
    const char* name;
    std::optional<RollbackEntry> remembered;
    SignedTree offered;
    RollbackDecision decision;
    std::string reason;
  } cases[] = {
      {"first alignment", std::nullopt, {3, "bb", "office"}, RollbackDecision::kAccept, ""},
      {"first alignment, no name",
       std::nullopt,
       {3, "bb", std::nullopt},
       RollbackDecision::kAccept,
       ""},
      {"higher version", nine, {10, "bb", "office"}, RollbackDecision::kAccept, ""},
      {"a run again", nine, {9, "aa", "office"}, RollbackDecision::kAccept, ""},
      {"lower version",
       nine,
       {3, "bb", "office"},
       RollbackDecision::kRefuse,
       "Update refused: signed version 3 is lower than version 9 already aligned."},
      {"lower version from the same manifest",
       nine,
       {3, "aa", "office"},
       RollbackDecision::kRefuse,
       "Update refused: signed version 3 is lower than version 9 already aligned."},
      {"same version, another manifest",
       nine,
       {9, "bb", "office"},
       RollbackDecision::kRefuse,
       "Update refused: signed version 9 was aligned from another manifest; publish it with a "
       "higher version."},
      {"another tree",
       nine,
       {10, "bb", "lab"},
       RollbackDecision::kMismatch,
       "The signed tree is \"lab\", but this target aligned the tree \"office\"."},
      // The name is asked before the version: a lower version of another tree is no refusal.
      {"another tree, lower version",
       nine,
       {3, "bb", "lab"},
       RollbackDecision::kMismatch,
       "The signed tree is \"lab\", but this target aligned the tree \"office\"."},
      {"the name dropped",
       nine,
       {10, "bb", std::nullopt},
       RollbackDecision::kMismatch,
       "The signed tree is without a name, but this target aligned the tree \"office\"."},
      {"a name added",
       RollbackEntry{9, "aa", std::nullopt},
       {10, "bb", "office"},
       RollbackDecision::kMismatch,
       "The signed tree is \"office\", but this target aligned a tree without a name."},
      {"a name that would break the line",
       nine,
       {10, "bb", "x\ny"},
       RollbackDecision::kMismatch,
       "The signed tree is \"x\\x0Ay\", but this target aligned the tree \"office\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RollbackJudgement judgement = JudgeSignedTree(c.remembered, c.offered);
    EXPECT_EQ(judgement.decision, c.decision);
    EXPECT_EQ(judgement.reason, c.reason);
    if (c.decision == RollbackDecision::kAccept) {
      EXPECT_EQ(judgement.remember,
                (RollbackEntry{c.offered.version, c.offered.manifestHash, c.offered.tree}));
    }
  }
}

// A volume reached by two drive letters, played on the real disk: the directories a and b are
// one folder by their stable names (volume), while their resolved paths, as an earlier release
// kept them, differ.
class TwoLettersPlatform : public ForwardingPlatform {
 public:
  TwoLettersPlatform(std::string a, std::string b, std::string volume)
      : ForwardingPlatform(SystemPlatform()),
        a_(std::move(a)),
        b_(std::move(b)),
        volume_(std::move(volume)) {}
  ErrorCode StablePathName(const std::string& path, std::string* name) override {
    std::string resolved;
    if (ErrorCode error = ResolvePath(path, &resolved)) return error;
    for (const std::string& letter : {a_, b_}) {
      if (NestingOf(resolved, letter) != Nesting::kApart) {
        *name = volume_ + resolved.substr(letter.size());
        return 0;
      }
    }
    *name = resolved;
    return 0;
  }

 private:
  std::string a_, b_, volume_;
};

TEST(GuardAgainstRollbackTest, AFolderReachedByTwoLettersIsOneTargetAndOldKeysStillCount) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const std::string state = dir / "state/corvata-rollback.state";
  // The volume's name: a path of this system's syntax that names no directory of the disk.
  const std::string volume = ResolvedPathName(SystemPlatform(), dir / "volume/t");
  TwoLettersPlatform platform(ResolvedPathName(SystemPlatform(), dir / "a"),
                              ResolvedPathName(SystemPlatform(), dir / "b"), volume);
  const std::string a = ResolvedPathName(platform, dir / "a");
  const std::string b = ResolvedPathName(platform, dir / "b");
  const std::string refused =
      "Update refused: signed version 8 is lower than version 9 already aligned.";
  // Aligned through one letter, an older tree through the other is refused.
  ASSERT_EQ(GuardAgainstRollback(platform, state, dir / "a", {9, "aa", "t"}, true).decision,
            RollbackDecision::kAccept);
  RollbackState read;
  ASSERT_EQ(ReadRollbackState(platform, state, &read), "");
  EXPECT_EQ(read, (RollbackState{{volume, {9, "aa", "t"}}, {a, {9, "aa", "t"}}}));
  EXPECT_EQ(GuardAgainstRollback(platform, state, dir / "b", {8, "cc", "t"}, true).reason, refused);
  EXPECT_EQ(GuardAgainstRollback(platform, state, dir / "b/new", {8, "cc", "t"}, true).decision,
            RollbackDecision::kAccept);  // another folder of the volume
  // A state of an earlier release knows the folder by a's resolved path alone: an older tree
  // through b is refused all the same, and a newer one is then kept under every key.
  for (const char* through : {"a", "b"}) {
    SCOPED_TRACE(through);
    ASSERT_EQ(WriteRollbackState(platform, state, {{a, {9, "aa", "t"}}}), 0);
    EXPECT_EQ(GuardAgainstRollback(platform, state, dir / through, {8, "cc", "t"}, true).reason,
              refused);
    EXPECT_EQ(GuardAgainstRollback(platform, state, dir / through, {9, "cc", "t"}, false).decision,
              RollbackDecision::kRefuse);
    ASSERT_EQ(GuardAgainstRollback(platform, state, dir / through, {10, "dd", "t"}, true).decision,
              RollbackDecision::kAccept);
    ASSERT_EQ(ReadRollbackState(platform, state, &read), "");
    RollbackState expected = {{volume, {10, "dd", "t"}}, {a, {10, "dd", "t"}}};
    expected[through == std::string("a") ? a : b] = {10, "dd", "t"};
    EXPECT_EQ(read, expected);
  }
}

TEST(GuardAgainstRollbackTest, EverySpellingOfATargetIsOneTarget) {
  TempDir dir;
  fs::create_directories(dir / "dst");
  std::error_code noLink;
  fs::create_directory_symlink(dir / "dst", dir / "link", noLink);
  const std::string state = dir / "state/corvata-rollback.state";
  Platform& platform = SystemPlatform();
  EXPECT_EQ(GuardAgainstRollback(platform, state, dir / "dst", {9, "aa", "t"}, true).decision,
            RollbackDecision::kAccept);
  RollbackState read;
  ASSERT_EQ(ReadRollbackState(platform, state, &read), "");
  EXPECT_EQ(read, Remembering(dir / "dst", {9, "aa", "t"}));
  for (const std::string& spelling : {dir / "link", dir / "dst/../dst", dir / "dst/"}) {
    SCOPED_TRACE(spelling);
    if (noLink && spelling == dir / "link") continue;  // no link can be made here
    EXPECT_EQ(GuardAgainstRollback(platform, state, spelling, {8, "cc", "t"}, true).reason,
              "Update refused: signed version 8 is lower than version 9 already aligned.");
  }
  // A target not made yet is remembered by the path it will have; another target by its own.
  EXPECT_EQ(GuardAgainstRollback(platform, state, dir / "dst/new", {2, "dd", "t"}, true).decision,
            RollbackDecision::kAccept);
  EXPECT_EQ(GuardAgainstRollback(platform, state, dir / "dst/./new", {1, "ee", "t"}, true).decision,
            RollbackDecision::kRefuse);
  ASSERT_EQ(ReadRollbackState(platform, state, &read), "");
  RollbackState expected = Remembering(dir / "dst", {9, "aa", "t"});
  expected.merge(Remembering(dir / "dst/new", {2, "dd", "t"}));
  EXPECT_EQ(read, expected);
}

TEST(GuardAgainstRollbackTest, OnlyARunThatAcceptsSomethingNewWrites) {
  TempDir dir;
  const std::string state = dir / "corvata-rollback.state";
  Platform& platform = SystemPlatform();
  // A dry run judges and writes nothing.
  EXPECT_EQ(GuardAgainstRollback(platform, state, dir.path(), {9, "aa", {}}, false).decision,
            RollbackDecision::kAccept);
  EXPECT_FALSE(testing::PathExists(state));
  GuardAgainstRollback(platform, state, dir.path(), {9, "aa", {}}, true);
  const std::string written = ReadFile(state);
  // A refusal, and a run again, leave the file as it was: not even rewritten.
  fs::permissions(state, fs::perms::owner_read);
  FaultInjectingPlatform counting(platform);
  EXPECT_EQ(GuardAgainstRollback(counting, state, dir.path(), {8, "bb", {}}, true).decision,
            RollbackDecision::kRefuse);
  EXPECT_EQ(GuardAgainstRollback(counting, state, dir.path(), {9, "aa", {}}, true).decision,
            RollbackDecision::kAccept);
  EXPECT_EQ(counting.Count(CallKind::kRename), 0);
  EXPECT_EQ(ReadFile(state), written);
}

TEST(GuardAgainstRollbackTest, AStateThatCannotBeUsedOrWrittenStopsTheRun) {
  TempDir dir;
  const std::string state = dir / "corvata-rollback.state";
  WriteFile(state, "corvata-rollback-state 1\ntarget=/x version=9\n");
  const auto message = [&](const std::string& path, Platform& platform) {
    try {
      GuardAgainstRollback(platform, path, dir.path(), {1, "aa", {}}, true);
    } catch (const CorvataException& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message(state, SystemPlatform()),
            "The rollback state cannot be used: " + state +
                " line 2: it does not hold 3 or 4 fields. Nothing was aligned.");
  EXPECT_EQ(message("", SystemPlatform()), "No place for the rollback state of signed trees.");
  {
    // Another run holds it, and keeps it past the wait.
    SpecialPlatform pauseless;
    File held;
    ASSERT_EQ(LockRollbackState(SystemPlatform(), dir / "held.state", &held), 0);
    EXPECT_EQ(message(dir / "held.state", pauseless),
              "Cannot lock the rollback state " + dir / "held.state" +
                  ": another run holds it. Nothing was aligned.");
  }
  FaultInjectingPlatform failing(SystemPlatform());
  failing.FailNth(CallKind::kRename, 1, SystemPlatform().errors().noSpace);
  EXPECT_EQ(message(dir / "new.state", failing),
            "Cannot write the rollback state " + dir / "new.state" + ": " +
                SystemPlatform().DescribeError(SystemPlatform().errors().noSpace) +
                ". Nothing was aligned.");
  EXPECT_FALSE(testing::PathExists(dir / "new.state"));
}

// A platform for the runs below: no pauses between files, and a look at the state each time a
// file is about to be placed in the target.
class WatchingPlatform : public SpecialPlatform {
 public:
  explicit WatchingPlatform(std::string state) {
    // A file put in place in the target (the source is never written), the state's own aside.
    auto look = [this, state = std::move(state)](const std::string& from) {
      const std::string dir = ParentDirectoryWithSeparator(state);
      if (from.rfind(dir, 0) != 0) statesAtPlacing.push_back(ReadFile(state));
    };
    Before("Rename", look);
  }
  std::vector<std::string> statesAtPlacing;
};

class SignedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src + "/vs.txt", "2");
    WriteFile(src + "/a.txt", "alpha");
    WriteFile(src + "/sub/b.txt", "beta");
    WriteFile(dst + "/a.txt", "old alpha");
  }

  // A run of src into dst whose gate, when it passes, reports offered as signed.
  AlignmentResult Run(Platform& platform, RecordingProgress& progress,
                      std::optional<SignedTree> offered, bool dryRun = false,
                      bool noMessages = false) {
    LogFile log;
    log.Open(SystemPlatform(), tmp / "corvata.log");
    AlignmentOptions options;
    options.checkFingerprint = true;
    options.sourceDir = src;
    options.targetDir = dst;
    options.noMessages = noMessages;
    options.rollbackStateFile = [this] { return statePath; };
    SourceGate gate = [offered](Platform& p, Log& l, const std::string& dir, bool check,
                                const TrustedKeys& trust, GateReading reading) {
      FingerprintGate decided = CheckSourceFingerprint(p, l, dir, check, trust, reading);
      if (decided.passes) decided.signedTree = offered;
      return decided;
    };
    Aligner aligner(platform, log, progress, MakeCopyRunner, gate);
    AlignmentResult result = dryRun ? aligner.DryRun(options) : aligner.Run(options);
    log.Close();
    logText = ReadFile(tmp / "corvata.log");
    return result;
  }
  AlignmentResult Run(std::optional<SignedTree> offered, bool dryRun = false) {
    WatchingPlatform platform(statePath);
    RecordingProgress progress(platform);
    return Run(platform, progress, offered, dryRun);
  }

  RollbackState State() {
    RollbackState state;
    EXPECT_EQ(ReadRollbackState(SystemPlatform(), statePath, &state), "");
    return state;
  }

  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  const std::string statePath = tmp / "state/corvata-rollback.state";
  std::string logText;
};

TEST_F(SignedRunTest, WithoutASignedTreeNothingIsRememberedAndNothingChanges) {
  EXPECT_EQ(Run(std::nullopt).outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha");
  EXPECT_FALSE(testing::PathExists(tmp / "state"));
}

TEST_F(SignedRunTest, TheStateIsWrittenBeforeTheFirstFileIsPlaced) {
  WatchingPlatform platform(statePath);
  RecordingProgress progress(platform);
  EXPECT_EQ(Run(platform, progress, SignedTree{9, "aa", "office"}).outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(ReadFile(dst + "/sub/b.txt"), "beta");
  const RollbackState expected = Remembering(dst, {9, "aa", "office"});
  EXPECT_EQ(State(), expected);
  ASSERT_FALSE(platform.statesAtPlacing.empty());
  for (const std::string& seen : platform.statesAtPlacing) {
    EXPECT_EQ(seen, FormatRollbackState(expected));
  }
}

// A signed tree that turns out damaged once its files are read is never remembered: it would
// otherwise refuse the real tree, or name another one, at every later run.
TEST_F(SignedRunTest, ATreeThatDoesNotMatchIsNotRemembered) {
  WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
  WriteFile(src + "/a.txt", "TAMPERED");
  EXPECT_EQ(Run(SignedTree{7, "aa", "lab"}).outcome, AlignmentOutcome::kFingerprintMismatch);
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "old alpha");
  EXPECT_FALSE(testing::PathExists(statePath));
  WriteFile(src + "/a.txt", "alpha");
  EXPECT_EQ(Run(SignedTree{6, "bb", "apps"}).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha");
  EXPECT_EQ(State(), Remembering(dst, {6, "bb", "apps"}));
}

// The state is judged again when the tree is about to be placed: what another run wrote meanwhile
// counts, and a tree it made older is refused with nothing placed.
TEST_F(SignedRunTest, TheStateIsJudgedAgainBeforeThePlacing) {
  WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
  const std::string target = ResolvedPathName(SystemPlatform(), dst);
  WatchingPlatform platform(statePath);
  // Once the gate has judged, another run remembers a newer tree for this target.
  bool written = false;
  platform.Before("CreateTemporaryFile", [&](const std::string& dir) {
    if (written || dir.find("state") != std::string::npos) return;
    written = true;
    ASSERT_EQ(WriteRollbackState(SystemPlatform(), statePath, {{target, {12, "cc", "office"}}}), 0);
  });
  platform.Before("CreateNamelessFile", [&](const std::string& dir) {
    if (written || dir.find("state") != std::string::npos) return;
    written = true;
    ASSERT_EQ(WriteRollbackState(SystemPlatform(), statePath, {{target, {12, "cc", "office"}}}), 0);
  });
  RecordingProgress progress(platform);
  EXPECT_EQ(Run(platform, progress, SignedTree{10, "bb", "office"}).outcome, AlignmentOutcome::kOk);
  EXPECT_TRUE(written);
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "old alpha");
  EXPECT_NE(logText.find("Update refused: signed version 10 is lower than version 12 already "
                         "aligned."),
            std::string::npos)
      << logText;
  const RollbackState expected = {{target, {12, "cc", "office"}}};
  EXPECT_EQ(State(), expected);
}

TEST_F(SignedRunTest, RefusalsAndMismatchesTouchNothing) {
  ASSERT_EQ(Run(SignedTree{9, "aa", "office"}).outcome, AlignmentOutcome::kOk);
  const RollbackState remembered = State();
  WriteFile(dst + "/a.txt", "edited");
  const auto before = Snapshot(dst);
  static const struct {
    SignedTree offered;
    bool dryRun;
    bool noMessages;
    AlignmentOutcome outcome;
    std::vector<std::string> shown;
  } cases[] = {
      {{3, "bb", "office"},
       false,
       false,
       AlignmentOutcome::kOk,
       {"diagnostic: Update refused: signed version 3 is lower than version 9 already aligned."}},
      {{9, "bb", "office"},
       false,
       false,
       AlignmentOutcome::kOk,
       {"diagnostic: Update refused: signed version 9 was aligned from another manifest; "
        "publish it with a higher version."}},
      {{10, "bb", "lab"},
       false,
       false,
       AlignmentOutcome::kFingerprintMismatch,
       {"diagnostic: The signed tree is \"lab\", but this target aligned the tree \"office\".",
        "error: Data corrupted!"}},
      // -nomsg keeps the box away, not the word.
      {{10, "bb", "lab"},
       false,
       true,
       AlignmentOutcome::kFingerprintMismatch,
       {"diagnostic: Data corrupted!",
        "diagnostic: The signed tree is \"lab\", but this target aligned the tree \"office\"."}},
      {{3, "bb", "office"},
       true,
       false,
       AlignmentOutcome::kOk,
       {"diagnostic: Update refused: signed version 3 is lower than version 9 already aligned."}},
      // A dry run of a higher version lists the copies and remembers nothing.
      {{10, "cc", "office"},
       true,
       false,
       AlignmentOutcome::kOk,
       {testing::Native("info: copy " + src + "/a.txt -> " + dst + "/a.txt"),
        testing::Native("info: copy " + src + "/sub/b.txt -> " + dst + "/sub/b.txt"),
        testing::Native("info: copy " + src + "/vs.txt -> " + dst + "/vs.txt")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offered.version) + " " + c.offered.manifestHash +
                 (c.dryRun ? " dry run" : ""));
    WatchingPlatform platform(statePath);
    RecordingProgress progress(platform);
    EXPECT_EQ(Run(platform, progress, c.offered, c.dryRun, c.noMessages).outcome, c.outcome);
    std::vector<std::string> shown;
    for (const std::string& call : progress.calls) {
      if (call.rfind("diagnostic: ", 0) == 0 || call.rfind("info: ", 0) == 0 ||
          call.rfind("error: ", 0) == 0) {
        shown.push_back(call);
      }
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, c.shown);
    if (!c.dryRun) {
      // The reason is logged too, the summary after it.
      const std::string reason = c.shown.front().substr(std::string("diagnostic: ").size());
      EXPECT_NE(logText.find(reason + "\n"), std::string::npos) << logText;
      EXPECT_NE(logText.find("Aligned 0 of 0 files, 0 not aligned, in "), std::string::npos);
    }
    EXPECT_EQ(Snapshot(dst), before);
    EXPECT_EQ(State(), remembered);
    EXPECT_TRUE(platform.statesAtPlacing.empty());
  }
}

TEST_F(SignedRunTest, ACopyTheVersionFileRefusesRemembersNothingYetAnotherTreeIsAMismatch) {
  ASSERT_EQ(Run(SignedTree{9, "aa", "office"}).outcome, AlignmentOutcome::kOk);
  const RollbackState remembered = State();
  WriteFile(dst + "/vs.txt", "5");
  const std::string refusal =
      "diagnostic: Update refused: source version 2 is lower than target version 5.";
  const struct {
    SignedTree offered;
    AlignmentOutcome outcome;
    std::vector<std::string> said;
  } cases[] = {
      {{10, "bb", "office"}, AlignmentOutcome::kOk, {refusal}},
      {{3, "bb", "office"}, AlignmentOutcome::kOk, {refusal}},
      {{10, "bb", "lab"},
       AlignmentOutcome::kFingerprintMismatch,
       {refusal,
        "diagnostic: The signed tree is \"lab\", but this target aligned the tree \"office\".",
        "error: Data corrupted!"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offered.version) + " " + *c.offered.tree);
    WatchingPlatform platform(statePath);
    RecordingProgress progress(platform);
    EXPECT_EQ(Run(platform, progress, c.offered).outcome, c.outcome);
    std::vector<std::string> said;
    for (const std::string& call : progress.calls) {
      if (call.rfind("diagnostic: ", 0) == 0 || call.rfind("error: ", 0) == 0) {
        said.push_back(call);
      }
    }
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(State(), remembered);
    EXPECT_TRUE(platform.statesAtPlacing.empty());
  }
}

TEST_F(SignedRunTest, AStateThatCannotBeUsedOrWrittenAbortsWithNothingPlaced) {
  const auto before = Snapshot(dst);
  struct Case {
    const char* name;
    std::string stateText;  // empty: no state file
    CallKind failing;
    std::string said;
  };
  const Case cases[] = {
      {"malformed", "corvata-rollback-state 1\ntarget=/x\n", CallKind::kCount,
       "diagnostic: Align error. The rollback state cannot be used: " + statePath +
           " line 2: it does not hold 3 or 4 fields. Nothing was aligned."},
      {"cannot be written", "", CallKind::kRename,
       "diagnostic: Align error. Cannot write the rollback state " + statePath + ": " +
           SystemPlatform().DescribeError(SystemPlatform().errors().ioError) +
           ". Nothing was aligned."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RemoveTree(tmp / "state");
    if (!c.stateText.empty()) WriteFile(statePath, c.stateText);
    WatchingPlatform platform(statePath);
    if (c.failing != CallKind::kCount) {
      platform.FailNth(c.failing, 1, SystemPlatform().errors().ioError);
    }
    RecordingProgress progress(platform);
    EXPECT_EQ(Run(platform, progress, SignedTree{9, "aa", {}}).outcome, AlignmentOutcome::kAborted);
    EXPECT_EQ(progress.CountCalls(c.said), 1) << ::testing::PrintToString(progress.calls);
    EXPECT_EQ(Snapshot(dst), before);
    EXPECT_EQ(ReadFile(statePath), c.stateText);
  }
}

// Every call of a signed run, failed in turn: the state is always one the guard can read, the
// old one or the new one, and a target that changed was remembered before it did.
TEST_F(SignedRunTest, TheStateSurvivesAFailureAtEveryCallPosition) {
  // The old state as an earlier release kept it, by the resolved path alone.
  const RollbackState old = {{ResolvedPathName(SystemPlatform(), dst), {8, "00", "office"}}};
  const RollbackState next = Remembering(dst, {9, "aa", "office"});
  const SignedTree offered{9, "aa", "office"};
  ASSERT_EQ(WriteRollbackState(SystemPlatform(), statePath, old), 0);
  const auto before = Snapshot(dst);
  WatchingPlatform counting(statePath);
  {
    RecordingProgress progress(counting);
    ASSERT_EQ(Run(counting, progress, offered).outcome, AlignmentOutcome::kOk);
  }
  int swept = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(CallKind::kCount); ++k) {
    const CallKind kind = static_cast<CallKind>(k);
    for (int n = 1; n <= counting.Count(kind); ++n) {
      SCOPED_TRACE(std::string(kCallKindNames[k]) + " call " + std::to_string(n) + " of " +
                   std::to_string(counting.Count(kind)) + " fails");
      testing::RemoveTree(dst);
      WriteFile(dst + "/a.txt", "old alpha");
      ASSERT_EQ(WriteRollbackState(SystemPlatform(), statePath, old), 0);
      WatchingPlatform failing(statePath);
      failing.FailNth(kind, n, SystemPlatform().errors().ioError);
      RecordingProgress progress(failing);
      const AlignmentOutcome outcome = Run(failing, progress, offered).outcome;
      RollbackState read;
      ASSERT_EQ(ReadRollbackState(SystemPlatform(), statePath, &read), "");
      if (read != next) {
        EXPECT_EQ(read, old);
      }
      if (Snapshot(dst) != before) {
        EXPECT_EQ(read, next) << "a target changed, unremembered: "
                              << ::testing::PrintToString(progress.calls);
      }
      EXPECT_NE(outcome, AlignmentOutcome::kFingerprintMismatch);
      for (const std::string& file : testing::FilesBelow(tmp / "state")) {
        EXPECT_TRUE(file == "corvata-rollback.state" || file == "corvata-rollback.state.lock")
            << file << " left";
      }
      ++swept;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(swept, 20);
}

}  // namespace
}  // namespace corvata
