// The built program as a script sees it: how options may be written, what an option the program
// does not know leads to, and exit statuses that must tell the truth (a dry run, a source that is
// no directory, standard output that takes nothing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::PathExists;
using testing::ReadFile;
using testing::RunCorvata;
using testing::TempDir;
using testing::WriteFile;

std::string Warning(const std::string& written) {
  return "corvata: unknown option " + written +
         " ignored (options are case-sensitive; see corvata --help).\n";
}

class OptionsTest : public ::testing::Test {
 protected:
  // A newer a.txt in the source than in the target, which a dry run must leave alone.
  void SetUp() override {
    WriteFile(src + "/vs.txt", "1\n");
    WriteFile(src + "/a.txt", "new\n");
    WriteFile(dst + "/a.txt", "precious\n");
  }
  std::vector<std::string> Arguments(std::vector<std::string> extra) const {
    std::vector<std::string> arguments = {"-source", src, "-target", dst};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  TempDir tmp;
  TempDir state;
  std::string src = tmp / "s";
  std::string dst = tmp / "t";
  std::string stateHome = "XDG_STATE_HOME=" + state.path();
};

TEST_F(OptionsTest, EveryNameOfTheDryRunListsAndTouchesNothing) {
  // In the transfer's order, which is the directory's.
  const std::set<std::string> listing = {"copy " + src + "/a.txt -> " + dst + "/a.txt",
                                         "copy " + src + "/vs.txt -> " + dst + "/vs.txt"};
  for (const char* name : {"-dryrun", "--dryrun", "-dry-run", "--dry-run", "-n", "--n"}) {
    SCOPED_TRACE(name);
    auto result = RunCorvata(Arguments({name, "-log"}), {stateHome});
    EXPECT_EQ(result.exitStatus, 0);
    const std::vector<std::string> lines = testing::Lines(result.out);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), listing);
    EXPECT_EQ(result.out.back(), '\n');
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "precious\n");
    EXPECT_FALSE(PathExists(dst + "/vs.txt"));
    EXPECT_TRUE(FilesBelow(state.path()).empty());
  }
}

TEST_F(OptionsTest, TwoMinusSignsNameTheSameOptionAsOne) {
  auto result = RunCorvata(Arguments({"--move", "--log"}), {stateHome});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "new\n");
  EXPECT_FALSE(PathExists(src + "/a.txt"));  // moved
  const std::vector<std::string> lines = testing::Lines(ReadFile(state / "corvata.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Aligned 2 of 2 files, 0 not aligned, in ", 0), 0u);
}

// An unknown option is ignored, so the run is the one the known options ask for, but the user
// is told first, on standard error and in the log.
TEST_F(OptionsTest, AnUnknownOptionIsIgnoredAndNamedBeforeTheWork) {
  auto result = RunCorvata(Arguments({"-Dryrun", "-Move", "x", "-log"}), {stateHome});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Warning("-Dryrun") + Warning("-Move"));
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "new\n");  // aligned, as without the two
  EXPECT_TRUE(PathExists(src + "/a.txt"));       // copied, not moved
  const std::vector<std::string> lines = testing::Lines(ReadFile(state / "corvata.log"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", Warning("-Dryrun") + Warning("-Move"));

  // A fingerprint and a dry run are told too; the log is theirs to leave alone.
  fs::remove_all(state.path());
  result = RunCorvata({"-source", src, "-target", src, "-getfingerprint", "--nope"}, {stateHome});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, Warning("--nope"));
  EXPECT_TRUE(PathExists(src + "/fgprint.txt"));
  result = RunCorvata(Arguments({"-dryrun", "-Log", "-log"}), {stateHome});
  EXPECT_EQ(result.exitStatus, 0);
  // The tree has its fingerprint file now: the dry run also says that it would be staged.
  EXPECT_EQ(result.err.rfind(Warning("-Log") + "Would stage ", 0), 0u) << result.err;
  EXPECT_FALSE(PathExists(state / "corvata.log"));
}

TEST_F(OptionsTest, AnIncompleteCommandLineAndTheUsageTextStaySilentAboutUnknownOptions) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-Dryrun", "-source", "s"},
        std::vector<std::string>{"-Source", "s", "-target", "t"},
        std::vector<std::string>{"-h", "-Dryrun", "-source", "s", "-target", "t"},
        std::vector<std::string>{"--version", "-Dryrun"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    auto result = RunCorvata(arguments, {stateHome});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "precious\n");
}

// A dry run of the fingerprint mode ends as the real run would: 3, with the same words.
TEST_F(OptionsTest, AFingerprintDryRunOfAMissingSourceEndsWith3) {
  const std::vector<std::string> arguments = {"-source", tmp / "missing", "-target", dst,
                                              "-getfingerprint"};
  auto real = RunCorvata(arguments, {stateHome});
  std::vector<std::string> dry = arguments;
  dry.push_back("-dryrun");
  auto result = RunCorvata(dry, {stateHome});
  EXPECT_EQ(real.exitStatus, 3);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, real.err);
  EXPECT_NE(result.err, "");
  EXPECT_FALSE(PathExists(dst + "/fgprint.txt"));
}

// A source that is a file is a source directory that is not there, not a file that failed.
TEST_F(OptionsTest, ASourceThatIsAFileEndsWith3AndIsLeftAlone) {
  const std::string file = tmp / "file.txt";
  WriteFile(file, "a file\n");
  for (const char* mode : {"-log", "-move", "-dryrun"}) {
    SCOPED_TRACE(mode);
    auto result = RunCorvata({"-source", file, "-target", dst, mode}, {stateHome});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Align error. Source directory " + file + " is not a directory.\n");
    EXPECT_EQ(ReadFile(file), "a file\n");
    EXPECT_EQ(FilesBelow(dst), std::vector<std::string>{"a.txt"});
  }
}

// Standard output on a full disk: the answer is lost, and the status says so, as the system's
// own tools do. A run that has nothing for standard output is not affected.
TEST_F(OptionsTest, StandardOutputThatTakesNothingEndsWith3) {
  static const struct {
    std::vector<std::string> arguments;  // after the program; "SRC", "DST" stand for directories
    int status;
  } cases[] = {
      {{"--version"}, 3},
      {{"-h"}, 3},
      {{"-source", "SRC", "-target", "DST", "-dryrun"}, 3},
      {{"-source", "SRC", "-target", "DST"}, 0},
  };
  const char* binary = std::getenv("CORVATA_BINARY");
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                     binary != nullptr ? binary : "corvata"};
    for (const std::string& a : c.arguments)
      argv.push_back(a == "SRC" ? src : a == "DST" ? dst : a);
    ProcessOptions options;
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", stateHome};
    auto result = RunProcess(argv, options);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.err, c.status == 3 ? "corvata: write error: No space left on device\n" : "");
  }
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "new\n");  // the last case aligned
}

// A -pause or -splay value that is missing or no whole number in range ends the program with 3
// and the reason before anything is touched, in every mode.
TEST_F(OptionsTest, ARefusedPauseOrSplayEndsWith3AndTouchesNothing) {
  static const struct {
    std::vector<std::string> option;
    const char* said;  // on standard error, after "The option "
  } cases[] = {
      {{"-pause", "5x"},
       "-pause takes a whole number of milliseconds from 0 to 10000, not \"5x\".\n"},
      {{"-pause"}, "-pause needs a value: a whole number of milliseconds from 0 to 10000.\n"},
      {{"-splay", "3601"},
       "-splay takes a whole number of seconds from 0 to 3600, not \"3601\".\n"},
      {{"-splay", ""}, "-splay needs a value: a whole number of seconds from 0 to 3600.\n"},
  };
  const auto before = testing::Snapshot(tmp.path());
  for (const auto& c : cases) {
    for (const char* mode : {"-log", "-dryrun", "-getfingerprint"}) {
      SCOPED_TRACE(::testing::PrintToString(c.option) + " " + mode);
      std::vector<std::string> arguments = Arguments({mode});
      arguments.insert(arguments.end(), c.option.begin(), c.option.end());
      auto result = RunCorvata(arguments, {stateHome});
      EXPECT_EQ(result.exitStatus, 3);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, std::string("The option ") + c.said);
      EXPECT_EQ(testing::Snapshot(tmp.path()), before);
      std::string refusal = std::string("The option ") + c.said;
      refusal.pop_back();
      testing::ExpectOnlyTheRefusalLogged(state.path(), state / "corvata.log",
                                          std::string(mode) == "-log", refusal);
    }
  }
}

TEST_F(OptionsTest, PauseZeroAlignsTheTree) {
  for (int i = 0; i < 30; ++i) WriteFile(src + "/sub/f" + std::to_string(i), std::to_string(i));
  auto result = RunCorvata(Arguments({"-pause", "0", "-log"}), {stateHome});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FilesBelow(dst), FilesBelow(src));
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "new\n");
  EXPECT_EQ(ReadFile(dst + "/sub/f29"), "29");
  const std::vector<std::string> lines = testing::Lines(ReadFile(state / "corvata.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Aligned 32 of 32 files, 0 not aligned, in ", 0), 0u)
      << lines.back();
}

// A stop signal while -splay waits ends the program with 3 at once, the target untouched. The
// wait is drawn: one too short to be stopped (under 5 s of 3600) is let run out, and tried again.
TEST_F(OptionsTest, AStopSignalDuringTheSplayEndsWith3BeforeAnythingIsTouched) {
  const char* binary = std::getenv("CORVATA_BINARY");
  const std::string log = state / "corvata.log";
  ProcessResult result;
  for (int attempt = 0; attempt < 5; ++attempt) {
    ProcessOptions options;
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", stateHome};
    // Waits (bounded) for the log's first line, then stops the program unless the drawn wait is
    // too short to be sure to be still waiting.
    result = RunProcess({"sh", "-c",
                         "\"$0\" -source \"$1\" -target \"$2\" -splay 3600 -log & pid=$!; "
                         "for i in $(seq 300); do [ -s \"$3\" ] && break; sleep 0.1; done; "
                         "s=$(sed -n '1s/^Waiting \\([0-9]*\\)\\..*/\\1/p' \"$3\"); "
                         "if [ \"${s:-0}\" -ge 5 ]; then kill -TERM $pid; else echo short; fi; "
                         "wait $pid; echo $?",
                         binary != nullptr ? binary : "corvata", src, dst, log},
                        options);
    if (result.out.rfind("short", 0) != 0) break;
    fs::remove_all(state.path());
    fs::create_directories(state.path());
    fs::remove(dst + "/vs.txt");
    WriteFile(dst + "/a.txt", "precious\n");
  }
  EXPECT_EQ(result.out, "3\n");
  EXPECT_EQ(result.err, "Align error. Interrupted.\n");
  EXPECT_EQ(FilesBelow(dst), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "precious\n");
  const std::vector<std::string> lines = testing::Lines(ReadFile(log));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Waiting ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Align error. Interrupted.");
  EXPECT_EQ(lines[2].rfind("Aligned 0 of 0 files, 0 not aligned, in ", 0), 0u) << lines[2];
}

}  // namespace
}  // namespace corvata
