// The log of the working modes on a POSIX system, where its place comes from the environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/working_modes_test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::PathExists;
using testing::ReadLog;
using testing::WriteFile;

TEST_F(WorkingModesTest, ALogThatCannotBeOpenedIsSaidOnTheConsoleAndTheRunGoesOn) {
  enum class Setup { kNone, kOpenDenied, kHeld, kLink, kFifo, kDirectoryDenied };
  static const struct {
    const char* name;
    std::map<std::string, std::string> environment;
    Setup setup;
    std::string err;  // <state>: the state directory; <error>: the system's text
  } cases[] = {
      {"no place",
       {},
       Setup::kNone,
       "corvata: no log: neither XDG_STATE_HOME (absolute) nor HOME names a place for it\n"},
      {"relative XDG_STATE_HOME and no HOME",
       {{"XDG_STATE_HOME", "state"}},
       Setup::kNone,
       "corvata: no log: neither XDG_STATE_HOME (absolute) nor HOME names a place for it\n"},
      {"no permission",
       {{"XDG_STATE_HOME", "STATE"}},
       Setup::kOpenDenied,
       "corvata: no log: cannot open <state>/corvata.log: <error>\n"},
      {"another run holds it",
       {{"XDG_STATE_HOME", "STATE"}},
       Setup::kHeld,
       "corvata: no log: the log <state>/corvata.log is held by another run\n"},
      {"a link in its place",
       {{"XDG_STATE_HOME", "STATE"}},
       Setup::kLink,
       "corvata: no log: <state>/corvata.log is a link\n"},
      {"a pipe in its place",
       {{"XDG_STATE_HOME", "STATE"}},
       Setup::kFifo,
       "corvata: no log: <state>/corvata.log is not a regular file\n"},
      {"no permission to make its directory",
       {{"XDG_STATE_HOME", "STATE/sub"}},
       Setup::kDirectoryDenied,
       "corvata: no log: cannot create the directory of <state>/sub/corvata.log: <error>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp / "t");
    fs::remove(state / "corvata.log");
    platform.err.clear();
    platform.environment.clear();
    for (const auto& [name, value] : c.environment) {
      platform.environment[name] =
          value.rfind("STATE", 0) == 0 ? state.path() + value.substr(5) : value;
    }
    platform.logError = c.setup == Setup::kOpenDenied ? platform.errors().accessDenied
                        : c.setup == Setup::kHeld     ? platform.errors().busy
                                                      : 0;
    platform.deniedDirectory = c.setup == Setup::kDirectoryDenied ? state / "sub" : "";
    WriteFile(tmp / "precious", "keep me\n");
    if (c.setup == Setup::kLink) fs::create_symlink(tmp / "precious", state / "corvata.log");
    if (c.setup == Setup::kFifo) {
      ASSERT_EQ(::mkfifo((state / "corvata.log").c_str(), 0600), 0);
    }
    std::string err = c.err;
    if (const std::size_t at = err.find("<state>"); at != std::string::npos) {
      err.replace(at, 7, state.path());
    }
    if (const std::size_t at = err.find("<error>"); at != std::string::npos) {
      err.replace(at, 7, platform.DescribeError(platform.errors().accessDenied));
    }
    EXPECT_EQ(Run({"-source", src, "-target", tmp / "t", "-log"}).outcome, AlignmentOutcome::kOk);
    EXPECT_EQ(platform.err, testing::Native(err));
    EXPECT_TRUE(PathExists(tmp / "t/a.txt"));
    EXPECT_EQ(testing::ReadFile(tmp / "precious"), "keep me\n");
  }
  EXPECT_FALSE(PathExists(state / "sub"));
}

TEST_F(WorkingModesTest, AVersionGateThatCannotReadEndsTheRunAsAnyAbortAndIsLogged) {
  WriteFile(tmp / "t/vs.txt", "1\n");
  platform.failReads = true;  // the version gate cannot read the source's vs.txt
  AlignmentResult result = Run({"-source", src, "-target", tmp / "t", "-log"});
  EXPECT_EQ(result.outcome, AlignmentOutcome::kAborted);
  const std::string message = "Error reading " + testing::Native(src + "/vs.txt") + ": " +
                              platform.DescribeError(platform.errors().ioError);
  EXPECT_EQ(result.abortMessage, message);
  // The gate is the run's first step: its abort is followed by the run's summary.
  const std::vector<std::string> lines = testing::Lines(ReadLog(state / "corvata.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Align error. " + message);
  EXPECT_EQ(lines[1].rfind("Aligned 0 of 0 files, 0 not aligned, in ", 0), 0u) << lines[1];
}

// An option the program does not read changes nothing, but before the work the user is told, on
// standard error and in the log; a dry run and the fingerprint mode tell standard error alone.
TEST_F(WorkingModesTest, UnknownOptionsAreNamedBeforeTheWorkAndChangeNothing) {
  const std::string warnings =
      "corvata: unknown option -Move ignored (options are case-sensitive; see corvata --help).\n"
      "corvata: unknown option --Dryrun ignored (options are case-sensitive; see corvata "
      "--help).\n";
  static const struct {
    const char* mode;  // the known option besides -log
    AlignmentOutcome outcome;
    bool logged;
  } cases[] = {
      {"-log", AlignmentOutcome::kOk, true},
      {"-dryrun", AlignmentOutcome::kOk, false},
      {"-getfingerprint", AlignmentOutcome::kOk, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(tmp / "t");
    fs::create_directories(tmp / "t");
    fs::remove_all(state.path());
    platform.err.clear();
    AlignmentResult result =
        Run({"-source", src, "-target", tmp / "t", "-Move", "-log", "--Dryrun", "x", c.mode});
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(platform.err, warnings);
    // Neither moved nor left undone: the options meant nothing.
    EXPECT_TRUE(PathExists(src + "/a.txt"));
    EXPECT_EQ(PathExists(tmp / "t/a.txt"), std::string(c.mode) == "-log");
    if (c.logged) {
      const std::vector<std::string> lines = testing::Lines(ReadLog(state / "corvata.log"));
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", warnings);
    } else {
      EXPECT_FALSE(PathExists(state / "corvata.log"));
    }
  }
}

}  // namespace
}  // namespace corvata
