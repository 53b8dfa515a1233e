#include "app/working_modes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/working_modes_test_support.h"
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
      // Not a file moved or made, not even the log.
      EXPECT_EQ(FilesBelow(tmp.path()), (std::vector<std::string>{"src/a.txt", "src/vs.txt"}));
      EXPECT_FALSE(PathExists(tmp / "src/sub"));
      EXPECT_TRUE(FilesBelow(state.path()).empty());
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
      EXPECT_TRUE(FilesBelow(state.path()).empty());
    }
  }
  // A value with something besides the blanks is a name like any other.
  EXPECT_EQ(Run({"-source", src, "-target", tmp / " t"}).outcome, AlignmentOutcome::kOk);
  EXPECT_TRUE(PathExists(tmp / " t/a.txt"));
}

// The alignment mode shows the view first, runs the work once inside it and takes it away
// after the summary; a view that cannot be shown leaves the work unrun and the run aborted.
TEST_F(WorkingModesTest, TheAlignmentRunsOnceBetweenTheOpeningAndTheClosingOfTheView) {
  for (bool viewFails : {false, true}) {
    SCOPED_TRACE(viewFails);
    fs::remove_all(tmp / "t");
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
      continue;
    }
    EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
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

}  // namespace
}  // namespace corvata
