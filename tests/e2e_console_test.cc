// The built program as a person at a terminal and a script see it: the progress line and the
// summary with standard error on a pseudo-terminal, nothing of them on a pipe, the dry run, and
// --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::PathExists;
using testing::ReadFile;
using testing::Snapshot;
using testing::RunCorvata;
using testing::RunCorvataOnTerminal;
using testing::TempDir;
using testing::WriteFile;

constexpr char kLabel[] = " Updating common files";

// What was drawn, cut at every carriage return and line feed: each redraw is one piece.
std::vector<std::string> Pieces(const std::string& drawn) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : drawn) {
    if (c == '\r' || c == '\n') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(c);
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

bool IsBlank(const std::string& piece) { return piece.find_first_not_of(' ') == std::string::npos; }

class ConsoleTest : public ::testing::Test {
 protected:
  void WriteSource(int files) {
    WriteFile(src + "/vs.txt", "1\n");
    for (int i = 1; i < files; ++i) {
      WriteFile(src + "/f" + std::to_string(i), std::string(1024, 'x'));
    }
  }
  std::vector<std::string> Arguments(std::vector<std::string> extra) const {
    std::vector<std::string> arguments = {"-source", src, "-target", dst};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }
  std::vector<std::string> LogLines() {
    return testing::Lines(ReadFile(state / "corvata.log"));
  }

  TempDir tmp;
  TempDir state;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
  std::string stateHome = "XDG_STATE_HOME=" + state.path();
};

TEST_F(ConsoleTest, OnATerminalTheLineCountsTheFilesAndTheSummaryCloses) {
  WriteSource(30);  // 1.5 s of pauses: several redraws
  auto result = RunCorvataOnTerminal(Arguments({"-log"}), {stateHome});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(FilesBelow(dst).size(), 30u);

  std::vector<std::string> pieces = Pieces(result.err);
  ASSERT_GE(pieces.size(), 3u) << result.err;
  // The label alone first, then with the figures: files done of 30 and their bytes, the time
  // left once a few are done.
  EXPECT_EQ(pieces[0], kLabel);
  int counted = 0;
  bool estimated = false;
  for (const std::string& piece : pieces) {
    if (piece.rfind(kLabel, 0) != 0) continue;
    const std::size_t at = piece.find("/30 files, ");
    if (at == std::string::npos) continue;
    ++counted;
    const std::size_t done = std::stoul(piece.substr(piece.rfind(' ', at) + 1));
    EXPECT_LE(done, 30u);
    if (piece.find(" KiB, about ") != std::string::npos) estimated = true;
    EXPECT_LE(piece.size(), 79u) << piece;
  }
  EXPECT_GE(counted, 2) << result.err;
  EXPECT_TRUE(estimated) << result.err;
  // Cleared at the end, then the summary as the last line.
  const std::string summaryStart = "Aligned 30 of 30 files, 0 not aligned, in ";
  EXPECT_TRUE(IsBlank(pieces[pieces.size() - 2]));
  EXPECT_EQ(pieces.back().rfind(summaryStart, 0), 0u) << pieces.back();
  EXPECT_EQ(result.err.back(), '\n');
  // The log ends with the same summary.
  std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), pieces.back());
}

TEST_F(ConsoleTest, OnANarrowTerminalTheLineIsCutToItsWidth) {
  WriteSource(30);
  const char* binary = std::getenv("CORVATA_BINARY");
  ProcessOptions options;
  options.errorOnTerminal = true;
  options.terminalColumns = 40;
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", stateHome};
  auto result =
      RunProcess({binary != nullptr ? binary : "corvata", "-source", src, "-target", dst}, options);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::size_t widest = 0;
  std::vector<std::string> pieces = Pieces(result.err);
  ASSERT_GE(pieces.size(), 3u) << result.err;
  for (auto piece = pieces.begin(); piece + 1 != pieces.end(); ++piece) {
    EXPECT_LE(piece->size(), 39u) << *piece;
    widest = std::max(widest, piece->find_last_not_of(' ') + 1);
  }
  // The label and its figures were cut, not left out; the summary is a line of its own.
  EXPECT_EQ(widest, 39u) << result.err;
  EXPECT_EQ(pieces.back().rfind("Aligned 30 of 30 files", 0), 0u) << pieces.back();
}

TEST_F(ConsoleTest, NamesAreShownWithTheirControlsAndInvalidBytesEscaped) {
  WriteFile(src + "/vs.txt", "1\n");
  WriteFile(src + "/a\nb", "x");
  WriteFile(src + "/\x1b[2Jc\xff", "y");
  auto result = RunCorvata(Arguments({"-dryrun"}), {stateHome});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<std::string> listed = testing::Lines(result.out);
  const std::set<std::string> lines(listed.begin(), listed.end());
  EXPECT_EQ(lines, (std::set<std::string>{
                       "copy " + src + "/vs.txt -> " + dst + "/vs.txt",
                       "copy " + src + "/a\\x0Ab -> " + dst + "/a\\x0Ab",
                       "copy " + src + "/\\x1B[2Jc\\xFF -> " + dst + "/\\x1B[2Jc\\xFF",
                   }))
      << result.out;
  // An error that names one says it on one line too, and the log takes the same rule.
  fs::remove(src + "/a\nb");
  auto run = RunCorvata({"-source", src + "/a\nb", "-target", dst, "-log"}, {stateHome});
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(run.err, "Align error. Source directory " + src + "/a\\x0Ab not found.\n");
  EXPECT_NE(ReadFile(state / "corvata.log")
                .find("Align error. Source directory " + src + "/a\\x0Ab not found.\n"),
            std::string::npos)
      << ReadFile(state / "corvata.log");
  auto fingerprint = RunCorvata({"-source", src + "/a\nb", "-target", dst, "-getfingerprint"});
  EXPECT_EQ(fingerprint.exitStatus, 3);
  EXPECT_EQ(fingerprint.err,
            "corvata: Cannot read " + src + "/a\\x0Ab: error code 2 (No such file or directory)\n");
}

TEST_F(ConsoleTest, OnAPipeNeitherTheLineNorTheSummary) {
  WriteSource(10);
  auto result = RunCorvata(Arguments({"-log"}), {stateHome});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  std::vector<std::string> lines = LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("Aligned 10 of 10 files, 0 not aligned, in ", 0), 0u);
}

TEST_F(ConsoleTest, AfterAnAbortTheLineIsNotDrawnAgain) {
  WriteSource(200);  // 10 s of pauses
  const char* binary = std::getenv("CORVATA_BINARY");
  ProcessOptions options;
  options.errorOnTerminal = true;
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", stateHome};
  auto result = RunProcess({"sh", "-c",
                            "\"$0\" -source \"$1\" -target \"$2\" & pid=$!; "
                            // Once the transfer has begun (a file arrived), however slow the
                            // machine, or after ten seconds.
                            "for i in $(seq 200); do [ -n \"$(ls -A \"$2\" 2>/dev/null)\" ] && "
                            "break; sleep 0.05; done; "
                            "kill -TERM $pid; wait $pid; echo $?",
                            binary != nullptr ? binary : "corvata", src, dst},
                           options);
  EXPECT_EQ(result.out, "3\n");
  std::vector<std::string> pieces = Pieces(result.err);
  auto error = std::find(pieces.begin(), pieces.end(), "Align error. Interrupted.");
  ASSERT_NE(error, pieces.end()) << result.err;
  ASSERT_NE(error, pieces.begin());
  EXPECT_TRUE(IsBlank(*(error - 1))) << "the line was not cleared before the error";
  // After the error only the summary.
  ASSERT_EQ(pieces.end() - error, 2) << result.err;
  EXPECT_EQ((error + 1)->rfind("Aligned ", 0), 0u);
  EXPECT_NE((error + 1)->find(" of 200 files, 0 not aligned, in "), std::string::npos);
}

TEST_F(ConsoleTest, DryRunDecidesAsARunAndChangesNothing) {
  static const struct {
    const char* name;
    const char* targetVersion;  // null: no target directory at all
    bool mismatch;
    bool move;
    int exitStatus;
    bool listed;
    const char* err;
  } cases[] = {
      {"normal tree", nullptr, false, false, 0, true, ""},
      {"normal tree, move", nullptr, false, true, 0, true, ""},
      {"refused gate", "2\n", false, false, 0, false,
       "Update refused: source version 1 is lower than target version 2.\n"},
      {"refused gate, move", "2\n", false, true, 0, true, ""},
      {"fingerprint mismatch", "1\n", true, false, 2, false, "Data corrupted!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteFile(src + "/vs.txt", "1\n");
    WriteFile(src + "/a.txt", "alpha\n");
    WriteFile(src + "/sub/b.txt", "beta\n");
    if (c.mismatch) WriteFile(src + "/fgprint.txt", "1");
    if (c.targetVersion != nullptr) WriteFile(dst + "/vs.txt", c.targetVersion);
    WriteFile(state / "corvata.log", "the last run's log\n");
    const auto sourceBefore = Snapshot(src);
    const auto targetBefore = Snapshot(dst);
    const auto stateBefore = Snapshot(state.path());

    std::vector<std::string> extra = {"-dryrun", "-log"};
    if (c.move) extra.push_back("-move");
    // With a display named too: a dry run answers on the console all the same.
    auto result = RunCorvata(Arguments(extra), {stateHome, "QT_QPA_PLATFORM=offscreen"});

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.err, c.err);
    std::string expected;
    if (c.listed) {
      const std::string verb = c.move ? "move " : "copy ";
      const std::vector<std::string> listed = testing::Lines(result.out);
      const std::multiset<std::string> lines(listed.begin(), listed.end());
      std::multiset<std::string> wanted;
      for (const char* file : {"/vs.txt", "/a.txt", "/sub/b.txt"}) {
        wanted.insert(verb + src + file + " -> " + dst + file);
      }
      EXPECT_EQ(lines, wanted) << result.out;
    } else {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(Snapshot(src), sourceBefore);
    EXPECT_EQ(Snapshot(dst), targetBefore);
    EXPECT_EQ(PathExists(dst), c.targetVersion != nullptr);
    EXPECT_EQ(Snapshot(state.path()), stateBefore);
  }
}

// Qt's own notes (here: no XDG_RUNTIME_DIR) are the desktop's business, not the run's.
TEST_F(ConsoleTest, AWindowedRunPrintsNothingTheUserDidNotCause) {
  WriteSource(3);
  auto result =
      RunCorvata(Arguments({}), {stateHome, "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(FilesBelow(dst).size(), 3u);
}

TEST_F(ConsoleTest, HelpAndVersionAnswerOnStandardOutput) {
  const std::string usage =
      "Usare: corvata -source <sourcedir> -target <targetdir>\n"
      "Opzioni: -log  genera file di log\n"
      "Opzioni: -getfingerprint  genera il file fgprint.txt\n"
      "Opzioni: -checkfingerprint  verifica il file fgprint.txt\n"
      "Opzioni: -move  sposta i file\n"
      "Also: -changed -nomsg -trust <keyfile> -pause <ms> -splay <seconds> "
      "-dryrun (-dry-run, -n) -h -help --help --version\n";
  static const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    bool version;
  } cases[] = {
      {{"--help"}, {}, false},
      {{"--version"}, {}, true},
      // A terminal user typed it: the answer comes on standard output, display or not.
      {{"--version"}, {"QT_QPA_PLATFORM=offscreen"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> environment = c.environment;
    environment.push_back(stateHome);
    auto result = RunCorvata(c.arguments, environment);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out,
              c.version ? std::string("corvata ") + CORVATA_PROJECT_VERSION + "\n" : usage);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(FilesBelow(state.path()).empty());
  }
}

}  // namespace
}  // namespace corvata
