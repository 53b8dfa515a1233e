#include "app/working_modes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/alignment_app.h"
#include "app/log_location.h"
#include "app/working_modes_test_support.h"
#include "base/corvata_exception.h"
#include "tests/recording_front_end.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::PathExists;

TEST_F(WorkingModesTest, ATargetThatIsTheSourceOrLiesInsideItIsRefusedBeforeAnythingIsTouched) {
  fs::create_directories(tmp / "other");
  bool links = true;
  try {
    fs::create_directory_symlink(src, tmp / "link-to-src");
  } catch (const fs::filesystem_error&) {
    links = false;  // a system that lets nobody but an administrator make links
  }
  static const struct {
    const char* cwd;     // below tmp; empty: the test's own
    const char* target;  // below tmp unless cwd is given
    const char* refusal;
  } cases[] = {
      {"", "src", kTargetIsSource},
      {"", "src/", kTargetIsSource},
      {"", "src/sub", kTargetInsideSource},
      {"", "src/sub/deeper/", kTargetInsideSource},
      {"", "other/../src/sub", kTargetInsideSource},
      {"", "src/./sub/..", kTargetIsSource},
      {"src", ".", kTargetIsSource},
      {"src", "sub", kTargetInsideSource},
      {"other", "../src/x", kTargetInsideSource},
      {"", "link-to-src", kTargetIsSource},
      {"", "link-to-src/sub", kTargetInsideSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + ": " + c.target);
    if (!links && std::string(c.target).rfind("link", 0) == 0) continue;
    platform.err.clear();
    platform.cwd = *c.cwd != '\0' ? tmp / c.cwd : std::string();
    const std::string target = *c.cwd != '\0' ? testing::Native(c.target) : tmp / c.target;
    for (const char* mode : {"", "-move"}) {
      AlignmentResult result = Run({"-source", src, "-target", target, "-log", mode});
      EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
      EXPECT_EQ(result.abortMessage, c.refusal);
      EXPECT_EQ(platform.err, std::string(c.refusal) + "\n");
      platform.err.clear();
      // Not a file moved or made; the log says why.
      EXPECT_EQ(FilesBelow(tmp.path()), (std::vector<std::string>{"src/a.txt", "src/vs.txt"}));
      EXPECT_FALSE(PathExists(tmp / "src/sub"));
      testing::ExpectOnlyTheRefusalLogged(state.path(), LogLocation(platform), true, c.refusal);
    }
  }
  // Trees side by side, or the source inside the target, are aligned as always.
  platform.cwd.clear();
  for (const std::string& target : {tmp / "srcx", tmp / "other/t"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Run({"-source", src, "-target", target}).outcome, AlignmentOutcome::kOk);
    EXPECT_TRUE(PathExists(target + "/a.txt"));
  }
  // The fingerprint of a tree is written into the tree itself.
  EXPECT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).outcome,
            AlignmentOutcome::kOk);
  EXPECT_TRUE(PathExists(src + "/fgprint.txt"));
}

TEST_F(WorkingModesTest, ABlankDirectoryIsRefusedLikeAnEmptyOne) {
  for (const char* blank : {" ", "  ", "\t", " \t\r\n"}) {
    for (bool blankSource : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (blankSource ? "source [" : "target [") << blank << "]");
      platform.err.clear();
      AlignmentResult result = blankSource ? Run({"-source", blank, "-target", tmp / "t", "-log"})
                                           : Run({"-source", src, "-target", blank, "-log"});
      EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
      EXPECT_EQ(platform.err, std::string(kEmptyDirectory) + "\n");
      EXPECT_FALSE(PathExists(tmp / "t"));
      testing::ExpectOnlyTheRefusalLogged(state.path(), LogLocation(platform), true,
                                          kEmptyDirectory);
    }
  }
  // A value with something besides the blanks is a name like any other.
  EXPECT_EQ(Run({"-source", src, "-target", tmp / " t"}).outcome, AlignmentOutcome::kOk);
  EXPECT_TRUE(PathExists(tmp / " t/a.txt"));
}

// The alignment mode shows the view first, runs the work once inside it and takes it away
// after the summary; a view that cannot be shown leaves the work unrun, the run aborted and the
// last run's log as it was.
TEST_F(WorkingModesTest, TheAlignmentRunsOnceBetweenTheOpeningAndTheClosingOfTheView) {
  const std::string logPath = LogLocation(platform);
  ASSERT_FALSE(logPath.empty());
  for (bool viewFails : {false, true}) {
    SCOPED_TRACE(viewFails);
    fs::remove_all(tmp / "t");
    testing::WriteFile(logPath, "the last run's line\n");
    testing::RecordingFrontEnd frontEnd;
    frontEnd.viewFails = viewFails;
    OptionTable options;
    options.Parse(std::vector<std::string>{"-source", src, "-target", tmp / "t", "-log"});
    LogFile log;
    AlignmentResult result = RunWorkingMode(platform, frontEnd, options, log);
    EXPECT_FALSE(log.isOpen());
    if (viewFails) {
      EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
      EXPECT_EQ(frontEnd.calls,
                std::vector<std::string>{"error: The progress window cannot be opened."});
      EXPECT_FALSE(PathExists(tmp / "t"));
      EXPECT_EQ(testing::ReadFile(logPath), "the last run's line\n");
      continue;
    }
    EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
    EXPECT_EQ(testing::ReadFile(logPath).find("the last run's line"), std::string::npos);
    ASSERT_GE(frontEnd.calls.size(), 3u);
    EXPECT_EQ(frontEnd.calls.front(), "open view");
    EXPECT_EQ(frontEnd.calls[1], "progress 0 of 2 files");
    EXPECT_EQ(frontEnd.calls.back(), "close view");
    EXPECT_EQ(frontEnd.CountCalls("summary: Aligned 2 of 2 files"), 1);
    EXPECT_EQ(frontEnd.CountCalls("open view"), 1);
    EXPECT_EQ(frontEnd.CountCalls("close view"), 1);
    EXPECT_EQ(FilesBelow(tmp / "t"), (std::vector<std::string>{"a.txt", "vs.txt"}));
  }
  // A dry run shows no view.
  testing::RecordingFrontEnd frontEnd;
  OptionTable options;
  options.Parse(std::vector<std::string>{"-source", src, "-target", tmp / "t", "-dryrun"});
  LogFile log;
  EXPECT_EQ(RunWorkingMode(platform, frontEnd, options, log).outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(frontEnd.CountCalls("open view"), 0);
  EXPECT_EQ(frontEnd.CountCalls("info: copy "), 2);
}

// A refusal before the run is a box, or with -nomsg no box at all: its text on standard error
// (a diagnostic) instead; either way the log, when one is asked for, holds it.
TEST_F(WorkingModesTest, WithNomsgARefusalIsNoBoxButALineOnStandardErrorAndInTheLog) {
  const std::string pauseRange = "a whole number of milliseconds from 0 to 10000";
  const struct {
    std::vector<std::string> arguments;
    std::string refusal;
  } cases[] = {
      {{"-source", src, "-target", ""}, kEmptyDirectory},
      {{"-source", src, "-target", src + "/sub"}, kTargetInsideSource},
      {{"-source", src, "-target", tmp / "t", "-pause", "soon"},
       "The option -pause takes " + pauseRange + ", not \"soon\"."},
      {{"-source", src, "-target", tmp / "t", "-Trust", "k.pub"},
       "unknown option -Trust: did you mean -trust?"},
      {{"-source", src, "-target", tmp / "t", "-getfingerprint", "-TRUST=k.pub"},
       "unknown option -TRUST: did you mean -trust?"},
  };
  for (const auto& c : cases) {
    for (bool nomsg : {false, true}) {
      for (bool logAsked : {false, true}) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + (nomsg ? " -nomsg" : "") +
                     (logAsked ? " -log" : ""));
        std::vector<std::string> arguments = c.arguments;
        if (nomsg) arguments.push_back("-nomsg");
        if (logAsked) arguments.push_back("-log");
        testing::RecordingFrontEnd frontEnd;
        OptionTable options;
        options.Parse(arguments);
        LogFile log;
        const AlignmentResult result = RunWorkingMode(platform, frontEnd, options, log);
        EXPECT_FALSE(log.isOpen());
        EXPECT_EQ(ExitCode(result.outcome), 3);
        EXPECT_EQ(frontEnd.calls,
                  std::vector<std::string>{(nomsg ? "diagnostic: " : "error: ") + c.refusal});
        // The fingerprint mode writes no log, refused or not.
        const bool fingerprint = options.IsGiven("getfingerprint");
        testing::ExpectOnlyTheRefusalLogged(state.path(), LogLocation(platform),
                                            logAsked && !fingerprint, c.refusal);
        EXPECT_FALSE(PathExists(tmp / "t"));
      }
    }
  }
}

// Every box of a run, the front end's own too (a window that cannot be made), obeys -nomsg.
TEST_F(WorkingModesTest, WithNomsgNoBoxOfTheFrontEndIsShown) {
  testing::RecordingFrontEnd frontEnd;
  frontEnd.viewFails = true;
  OptionTable options;
  options.Parse(std::vector<std::string>{"-source", src, "-target", tmp / "t", "-nomsg"});
  LogFile log;
  EXPECT_EQ(RunWorkingMode(platform, frontEnd, options, log).outcome, AlignmentOutcome::kAborted);
  EXPECT_EQ(frontEnd.calls,
            std::vector<std::string>{"diagnostic: The progress window cannot be opened."});
}

// A dry run of the fingerprint mode ends as the real run would, with the same message, and
// writes nothing.
TEST_F(WorkingModesTest, AFingerprintDryRunEndsAsTheRealRunWould) {
  static const struct {
    const char* what;
    const char* source;  // below tmp
    const char* target;  // below tmp
    AlignmentOutcome outcome;
  } cases[] = {
      {"a tree into a directory", "src", "out", AlignmentOutcome::kOk},
      {"a missing source", "missing", "out", AlignmentOutcome::kAborted},
      {"a missing target", "src", "missing", AlignmentOutcome::kAborted},
      {"a target that is a file", "src", "file", AlignmentOutcome::kAborted},
      {"a read-only fingerprint file", "src", "readonly", AlignmentOutcome::kAborted},
      {"a directory where the file goes", "src", "taken", AlignmentOutcome::kAborted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp / "out");
    fs::create_directories(tmp / "out");
    testing::WriteFile(tmp / "file", "x");
    testing::WriteFile(tmp / "readonly/fgprint.txt", "1");
    fs::permissions(tmp / "readonly/fgprint.txt", fs::perms::owner_read);
    fs::create_directories(tmp / "taken/fgprint.txt");
    const std::vector<std::string> before = FilesBelow(tmp.path());
    std::string said[2];
    for (bool dry : {true, false}) {
      platform.out.clear();
      platform.err.clear();
      std::vector<std::string> arguments = {"-source", tmp / c.source, "-target", tmp / c.target,
                                            "-getfingerprint"};
      if (dry) arguments.push_back("-dryrun");
      EXPECT_EQ(Run(arguments).outcome, c.outcome) << (dry ? "dry run" : "real run");
      said[dry] = platform.err;
      if (dry) {
        EXPECT_EQ(FilesBelow(tmp.path()), before);
        EXPECT_EQ(platform.out,
                  c.outcome == AlignmentOutcome::kOk
                      ? "write " + testing::Native(tmp / c.target + "/fgprint.txt") + "\nwrite " +
                            testing::Native(tmp / c.target + "/fgprint.txt.manifest") + "\n"
                      : "");
      }
    }
    EXPECT_EQ(said[true], said[false]);
    EXPECT_EQ(said[true].empty(), c.outcome == AlignmentOutcome::kOk);
  }
}

// The view's time left counts the pause the run takes: none with -pause 0, whose files take
// 10 ms each on the view's clock, and 2 s each with -pause 2000.
TEST_F(WorkingModesTest, TheViewIsToldThePauseAskedFor) {
  for (int i = 1; i <= 4; ++i) testing::WriteFile(src + "/f" + std::to_string(i), "x");
  for (const char* pause : {"0", "2000"}) {
    SCOPED_TRACE(pause);
    fs::remove_all(tmp / "t");
    testing::RecordingFrontEnd frontEnd;
    frontEnd.msPerPump = 10;
    OptionTable options;
    options.Parse(std::vector<std::string>{"-source", src, "-target", tmp / "t", "-pause", pause});
    LogFile log;
    ASSERT_EQ(RunWorkingMode(platform, frontEnd, options, log).outcome, AlignmentOutcome::kOk);
    ASSERT_EQ(frontEnd.progress.size(), 7u);
    ASSERT_TRUE(frontEnd.progress[3].msLeft.has_value());
    const std::int64_t left = 3;
    if (std::string(pause) == "0") {
      EXPECT_LT(*frontEnd.progress[3].msLeft, left * 50);
    } else {
      EXPECT_GE(*frontEnd.progress[3].msLeft, left * 2000);
    }
  }
}

// A value of -pause or -splay that is missing or no whole number in range ends the run before
// anything is opened, read or written, whatever the mode, with the reason and exit status 3.
TEST_F(WorkingModesTest, ARefusedPauseOrSplayTouchesNothing) {
  testing::WriteFile(tmp / "t/a.txt", "old\n");
  const std::string pauseRange = "a whole number of milliseconds from 0 to 10000";
  const std::string splayRange = "a whole number of seconds from 0 to 3600";
  const struct {
    std::vector<std::string> option;
    std::string refusal;
  } cases[] = {
      {{"-pause"}, "The option -pause needs a value: " + pauseRange + "."},
      {{"-pause", "-1"}, "The option -pause needs a value: " + pauseRange + "."},
      {{"-pause", ""}, "The option -pause needs a value: " + pauseRange + "."},
      {{"-pause", "slow"}, "The option -pause takes " + pauseRange + ", not \"slow\"."},
      {{"-pause", "10001"}, "The option -pause takes " + pauseRange + ", not \"10001\"."},
      {{"-pause", "5x"}, "The option -pause takes " + pauseRange + ", not \"5x\"."},
      {{"-splay"}, "The option -splay needs a value: " + splayRange + "."},
      {{"-splay", "-1"}, "The option -splay needs a value: " + splayRange + "."},
      {{"-splay", ""}, "The option -splay needs a value: " + splayRange + "."},
      {{"-splay", "soon"}, "The option -splay takes " + splayRange + ", not \"soon\"."},
      {{"-splay", "3601"}, "The option -splay takes " + splayRange + ", not \"3601\"."},
      {{"-splay", "5x"}, "The option -splay takes " + splayRange + ", not \"5x\"."},
  };
  const std::map<std::string, std::string> before = testing::Snapshot(tmp.path());
  for (const auto& c : cases) {
    for (const char* mode : {"-log", "-move", "-dryrun", "-getfingerprint"}) {
      SCOPED_TRACE(::testing::PrintToString(c.option) + " " + mode);
      platform.out.clear();
      platform.err.clear();
      std::vector<std::string> arguments = {"-source", src, "-target", tmp / "t", mode};
      arguments.insert(arguments.end(), c.option.begin(), c.option.end());
      const AlignmentResult result = Run(arguments);
      EXPECT_EQ(ExitCode(result.outcome), 3);
      EXPECT_EQ(result.abortMessage, c.refusal);
      // "-1" is read as an option of its own, which the program does not know, and said so.
      const std::string unknown =
          c.option.size() > 1 && c.option[1] == "-1"
              ? "corvata: unknown option -1 ignored (options are case-sensitive; see corvata "
                "--help).\n"
              : "";
      EXPECT_EQ(platform.err, unknown + c.refusal + "\n");
      EXPECT_EQ(platform.out, "");
      EXPECT_EQ(testing::Snapshot(tmp.path()), before);
      testing::ExpectOnlyTheRefusalLogged(state.path(), LogLocation(platform),
                                          std::string(mode) == "-log", c.refusal);
    }
  }
}

// Sleeps noted and taken on a clock of the test's own, never on the wall's; every file opened and
// directory listed noted, from whichever thread (without a pause the copies are made on workers).
class PacedPlatform : public ConsolePlatform {
 public:
  PacedPlatform() {
    clockMs = 1'000'000;
    auto note = [this](const std::string& path) {
      std::lock_guard<std::mutex> lock(openedMutex);
      opened.push_back(path);
    };
    Before("OpenForReading", note);
    Before("OpenDirectory", note);
  }
  std::mutex openedMutex;
  std::vector<std::string> opened;
};

class PacedModesTest : public WorkingModesTest {
 protected:
  void SetUp() override {
    WorkingModesTest::SetUp();
    testing::WriteFile(src + "/sub/b.txt", "beta\n");
    paced.environment = platform.environment;
  }
  AlignmentResult RunPaced(std::vector<std::string> arguments) {
    OptionTable options;
    options.Parse(arguments);
    ConsoleFrontEnd console(paced);
    LogFile log;
    AlignmentResult result = RunWorkingMode(paced, console, options, log);
    log.Close();
    return result;
  }
  PacedPlatform paced;
};

TEST_F(PacedModesTest, ThePauseBeforeEachFileIsTheOneAskedFor) {
  static const struct {
    const char* pause;  // nullptr: not given
    std::vector<long long> sleeps;
  } cases[] = {
      {nullptr, {50, 50, 50}},
      {"0", {}},
      {"120", {120, 120, 120}},
      {"10000", {10000, 10000, 10000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pause ? c.pause : "default");
    fs::remove_all(tmp / "t");
    paced.ForgetSleeps();
    std::vector<std::string> arguments = {"-source", src, "-target", tmp / "t"};
    if (c.pause) arguments.insert(arguments.end(), {"-pause", c.pause});
    EXPECT_EQ(RunPaced(arguments).outcome, AlignmentOutcome::kOk);
    EXPECT_EQ(paced.Sleeps(), c.sleeps);
    EXPECT_EQ(FilesBelow(tmp / "t"), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  }
}

// -splay 2 waits a drawn time of at most 2 s, in short steps, before the work, whose pauses
// (none here) follow; each run draws anew. The fingerprint mode and a dry run do not wait.
TEST_F(PacedModesTest, TheSplayWaitsADrawnTimeOfAtMostItsSeconds) {
  std::set<long long> waits;
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    fs::remove_all(tmp / "t");
    paced.ForgetSleeps();
    EXPECT_EQ(
        RunPaced({"-source", src, "-target", tmp / "t", "-splay", "2", "-pause", "0"}).outcome,
        AlignmentOutcome::kOk);
    EXPECT_LE(paced.Slept(), 2000);
    for (long long step : paced.Sleeps()) EXPECT_LE(step, 100);
    waits.insert(paced.Slept());
    EXPECT_EQ(FilesBelow(tmp / "t"), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  }
  // Eight draws from 2001 values that all fall on one would be a wait that is not drawn.
  EXPECT_GT(waits.size(), 1u);

  for (const char* mode : {"-dryrun", "-getfingerprint"}) {
    SCOPED_TRACE(mode);
    paced.ForgetSleeps();
    EXPECT_EQ(RunPaced({"-source", src, "-target", tmp / "t", "-splay", "3600", mode}).outcome,
              AlignmentOutcome::kOk);
    EXPECT_TRUE(paced.Sleeps().empty());
  }
}

// A stop (a signal, the window closed) during the wait ends the run with 3 at once: nothing of
// the source read, nothing placed in the target, the person watching told why. (The log's lines
// are the aligner's, tested with it.)
TEST_F(PacedModesTest, AStopDuringTheSplayEndsTheRunBeforeAnythingIsRead) {
  paced.stopAfterSleeps = 3;
  const AlignmentResult result = RunPaced({"-source", src, "-target", tmp / "t", "-splay", "3600"});
  EXPECT_EQ(ExitCode(result.outcome), 3);
  EXPECT_EQ(result.abortMessage, kInterrupted);
  EXPECT_EQ(paced.Sleeps(), (std::vector<long long>{100, 100, 100}));
  EXPECT_FALSE(PathExists(tmp / "t"));
  for (const std::string& opened : paced.opened) {
    EXPECT_NE(opened.rfind(src, 0), 0u) << opened << " was read";
  }
  EXPECT_NE(paced.err.find("Align error. Interrupted.\n"), std::string::npos) << paced.err;
}

}  // namespace
}  // namespace corvata
