// Alignments of real trees by the built program, as a script calling it sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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

// True when text ends with suffix; *rest receives what comes before it.
bool CutSuffix(const std::string& text, const std::string& suffix, std::string* rest) {
  if (text.size() < suffix.size() ||
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  *rest = text.substr(0, text.size() - suffix.size());
  return true;
}

// True when line is the run's closing summary with these counts: "Aligned 2 of 3 files,
// 1 not aligned, in 0.2 s.", whatever the time.
bool IsSummary(const std::string& line, const std::string& counts) {
  const std::string start = "Aligned " + counts + ", in ";
  std::string rest;
  if (line.rfind(start, 0) != 0 || !CutSuffix(line.substr(start.size()), " s.", &rest)) {
    return false;
  }
  const std::size_t dot = rest.find('.');
  return dot != std::string::npos && dot > 0 && dot + 2 == rest.size() &&
         rest.find_first_not_of("0123456789.") == std::string::npos;
}

class AlignmentTest : public ::testing::Test {
 protected:
  // The usual source: a version file and two files, one in a subdirectory.
  void WriteSource() {
    WriteFile(src + "/vs.txt", "1\n");
    WriteFile(src + "/a.txt", "alpha\n");
    WriteFile(src + "/sub/b.txt", "beta\n");
  }

  ProcessResult Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"-source", src, "-target", dst};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunCorvata(arguments, {"XDG_STATE_HOME=" + state.path()});
  }

  // A logged alignment of a tree whose run lasts 10 s or more, sent signal after seconds, as a
  // shell's background job: standard output holds the exit status that the shell saw.
  ProcessResult RunSignalled(const std::string& signal, const std::string& seconds) {
    WriteFile(src + "/vs.txt", "1\n");
    for (int i = 0; i < 200; ++i) WriteFile(src + "/f" + std::to_string(i), "x");
    const char* binary = std::getenv("CORVATA_BINARY");
    ProcessOptions options;
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                           "XDG_STATE_HOME=" + state.path()};
    return RunProcess({"sh", "-c",
                       "\"$0\" -source \"$1\" -target \"$2\" -log & pid=$!; sleep " + seconds +
                           "; kill -" + signal + " $pid; wait $pid; echo $?",
                       binary != nullptr ? binary : "corvata", src, dst},
                      options);
  }

  std::vector<std::string> LogLines() { return testing::Lines(ReadFile(state / "corvata.log")); }

  TempDir tmp;
  TempDir state;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
};

TEST_F(AlignmentTest, EachOutcomeHasItsExitStatus) {
  static const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> extraFiles;  // below tmp; "/" ends a directory
    std::vector<std::string> options;
    int status;
    std::string err;
    std::vector<std::string> targetFiles;
  } cases[] = {
      {"copy", {}, {}, 0, "", {"a.txt", "sub/b.txt", "vs.txt"}},
      {"matching fingerprint",
       {{"src/fgprint.txt", "517092810"}},
       {"-checkfingerprint"},
       0,
       "",
       {"a.txt", "fgprint.txt", "sub/b.txt", "vs.txt"}},
      {"fingerprint mismatch",
       {{"src/fgprint.txt", "517092811"}},
       {},
       2,
       "Data corrupted!\n",
       {"old.txt"}},
      {"fingerprint mismatch, -checkfingerprint",
       {{"src/fgprint.txt", "1"}},
       {"-checkfingerprint"},
       2,
       "Data corrupted!\n",
       {"old.txt"}},
      {"fingerprint mismatch, -nomsg",
       {{"src/fgprint.txt", "1"}},
       {"-nomsg"},
       2,
       "Data corrupted!\n",
       {"old.txt"}},
      {"a failed copy",
       {{"dst/a.txt/", ""}},
       {},
       1,
       "corvata: DST/a.txt not aligned: error code 21 (Is a directory)\n",
       {"sub/b.txt", "vs.txt"}},
      {"version gate refused",
       {{"dst/vs.txt", "2\n"}},
       {},
       0,
       "Update refused: source version 1 is lower than target version 2.\n",
       {"vs.txt"}},
      {"equal versions", {{"dst/vs.txt", "1\n"}}, {}, 0, "", {"a.txt", "sub/b.txt", "vs.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(src);
    fs::remove_all(dst);
    WriteSource();
    bool untouched = c.status == 2;
    if (untouched) WriteFile(dst + "/old.txt", "old");
    for (const auto& [path, contents] : c.extraFiles) {
      if (path.back() == '/') {
        fs::create_directories(tmp / path);
      } else {
        WriteFile(tmp / path, contents);
      }
    }
    auto result = Run(c.options);
    EXPECT_EQ(result.exitStatus, c.status);
    std::string err = c.err;
    if (std::size_t at = err.find("DST"); at != std::string::npos) err.replace(at, 3, dst);
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(FilesBelow(dst), c.targetFiles);
    if (untouched) {
      EXPECT_EQ(ReadFile(dst + "/old.txt"), "old");
    }
    if (std::count(c.targetFiles.begin(), c.targetFiles.end(), "sub/b.txt") != 0) {
      EXPECT_EQ(ReadFile(dst + "/sub/b.txt"), "beta\n");
    }
  }
}

// Without a version file the copy is refused, and says so.
TEST_F(AlignmentTest, EmptySourceTreeEndsWithNothingDone) {
  fs::create_directories(src);
  auto result = Run({"-log"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "Update refused: no vs.txt at or above the source.\n");
  EXPECT_FALSE(PathExists(dst));
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Update refused: no vs.txt at or above the source.");
  EXPECT_EQ(lines[1], "Fingerprint file not found");
  EXPECT_TRUE(IsSummary(lines[2], "0 of 0 files, 0 not aligned")) << lines[2];
}

TEST_F(AlignmentTest, MoveEmptiesTheSourceAndIgnoresTheVersionGate) {
  WriteSource();
  WriteFile(dst + "/vs.txt", "2\n");  // would refuse a copy
  WriteFile(dst + "/a.txt", "old");
  auto result = Run({"-move", "word"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha\n");
  EXPECT_EQ(ReadFile(dst + "/vs.txt"), "1\n");
  EXPECT_TRUE(FilesBelow(src).empty());
  // The directory that a move emptied goes, the source directory itself included.
  EXPECT_FALSE(PathExists(src + "/sub"));
}

TEST_F(AlignmentTest, LogHoldsEveryEventInOrder) {
  WriteSource();
  fs::create_directories(dst + "/a.txt");  // this one cannot be copied
  WriteFile(state / "corvata.log", "a line of an earlier run\n");
  auto result = Run({"-log", "ignored-value"});
  ASSERT_EQ(result.exitStatus, 1);

  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u) << ReadFile(state / "corvata.log");
  EXPECT_EQ(lines[0], "Fingerprint file not found");
  // The selection logs every pair before the transfer logs any, both in listing order.
  std::vector<std::string> selected, transferred;
  for (int i = 1; i <= 3; ++i) {
    std::string path;
    ASSERT_TRUE(CutSuffix(lines[i], " added to aligned list.", &path)) << lines[i];
    selected.push_back(path);
  }
  for (int i = 4; i <= 6; ++i) {
    std::string path;
    if (CutSuffix(lines[i], " aligned successfully.", &path)) {
      EXPECT_NE(path, dst + "/a.txt");
    } else {
      std::size_t at = lines[i].find(" not aligned: error code ");
      ASSERT_NE(at, std::string::npos) << lines[i];
      path = lines[i].substr(0, at);
      EXPECT_EQ(path, dst + "/a.txt");
      std::string code = lines[i].substr(at + 25);
      EXPECT_TRUE(code.size() > 1 && code.back() == '.' &&
                  code.find_first_not_of("0123456789") == code.size() - 1)
          << lines[i];
    }
    transferred.push_back(path);
  }
  EXPECT_EQ(selected, transferred);
  std::vector<std::string> sorted = selected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted,
            (std::vector<std::string>{dst + "/a.txt", dst + "/sub/b.txt", dst + "/vs.txt"}));
  // The summary closes the log; on a pipe it is not printed.
  EXPECT_TRUE(IsSummary(lines[7], "2 of 3 files, 1 not aligned")) << lines[7];
  EXPECT_EQ(result.err.find("Aligned"), std::string::npos) << result.err;
}

// -changed from the command line: a re-run leaves out what is there; a move ignores it.
TEST_F(AlignmentTest, ChangedLeavesOutWhatIsThereAndMovesIgnoreIt) {
  WriteSource();
  ASSERT_EQ(RunCorvata({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  ASSERT_EQ(Run({"-changed"}).exitStatus, 0);
  auto result = Run({"-changed", "-log"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(" unchanged.") != l.npos; }),
            5);  // the manifest -getfingerprint wrote among them
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(" added to") != l.npos; }),
            0);
  EXPECT_TRUE(IsSummary(lines.back(), "0 of 0 files, 0 not aligned, 5 unchanged")) << lines.back();
  // A move of the same tree moves everything, -changed or not.
  result = Run({"-changed", "-move", "-log"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(FilesBelow(src).empty());
  EXPECT_EQ(FilesBelow(dst),
            (std::vector<std::string>{"a.txt", "fgprint.txt", "fgprint.txt.manifest", "sub/b.txt",
                                      "vs.txt"}));
}

// Two targets whose edits cancel in the exclusive-or of their CRCs, their times put back:
// -changed compares each with its own source file and copies the two, and only them.
TEST_F(AlignmentTest, ChangedCopiesTheTargetsThatDifferFromTheirOwnSourceFile) {
  WriteFile(src + "/vs.txt", "1\n");
  WriteFile(src + "/a.txt", "AAAA");
  WriteFile(src + "/b.txt", "BBBB");
  WriteFile(src + "/c.txt", "CCCC");
  ASSERT_EQ(RunCorvata({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  ASSERT_EQ(Run().exitStatus, 0);
  WriteFile(dst + "/a.txt", "BBBB");
  WriteFile(dst + "/b.txt", "AAAA");
  for (const char* name : {"/a.txt", "/b.txt"}) {
    fs::last_write_time(dst + name, fs::last_write_time(src + name));
  }

  auto dry = Run({"-changed", "-dryrun"});
  EXPECT_EQ(dry.exitStatus, 0) << dry.err;
  std::vector<std::string> listed = testing::Lines(dry.out);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"copy " + src + "/a.txt -> " + dst + "/a.txt",
                                              "copy " + src + "/b.txt -> " + dst + "/b.txt"}));
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "BBBB");

  auto result = Run({"-changed", "-log"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "AAAA");
  EXPECT_EQ(ReadFile(dst + "/b.txt"), "BBBB");
  std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& l) { return l.find(" aligned successfully.") != l.npos; }),
            2);
  EXPECT_TRUE(IsSummary(lines.back(), "2 of 2 files, 0 not aligned, 4 unchanged")) << lines.back();

  // Now the target is the tree: nothing is copied, and the summary says what was left out.
  result = Run({"-changed", "-log"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_TRUE(IsSummary(LogLines().back(), "0 of 0 files, 0 not aligned, 6 unchanged"));
}

// A verified move of a link that comes before the file it names in directory order: the link
// adds what the check read through it, and the move ends 0 with both in place.
TEST_F(AlignmentTest, AVerifiedMoveOfALinkBeforeItsFileEndsWith0) {
  WriteFile(src + "/vs.txt", "1\n");
  WriteFile(src + "/sub/c.txt", "good\n");
  // Links are added until one comes before "sub" in the order the file system keeps.
  auto linkBeforeSub = [&] {
    for (const auto& entry : fs::directory_iterator(src)) {
      const std::string name = entry.path().filename().string();
      if (name == "sub") return false;
      if (fs::is_symlink(entry.symlink_status())) return true;
    }
    return false;
  };
  std::vector<std::string> links;
  while (!linkBeforeSub()) {
    ASSERT_LT(links.size(), 200u);
    links.push_back("c-link" + std::to_string(links.size()));
    fs::create_symlink("sub/c.txt", src + "/" + links.back());
  }
  ASSERT_EQ(RunCorvata({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  auto result = Run({"-move", "-log"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dst + "/sub/c.txt"), "good\n");
  for (const std::string& link : links) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dst + "/" + link))) << link;
    EXPECT_EQ(ReadFile(dst + "/" + link), "good\n") << link;
  }
  EXPECT_TRUE(FilesBelow(src).empty());
}

TEST_F(AlignmentTest, NoLogWithoutTheOption) {
  WriteSource();
  WriteFile(state / "corvata.log", "kept\n");
  auto result = Run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(ReadFile(state / "corvata.log"), "kept\n");
}

TEST_F(AlignmentTest, MismatchLogsNoPlacedFile) {
  WriteSource();
  WriteFile(src + "/fgprint.txt", "1");
  auto result = Run({"-log", "-nomsg"});
  EXPECT_EQ(result.exitStatus, 2);
  // -nomsg keeps the box away; a job's standard error still reads the word.
  EXPECT_EQ(result.err, "Data corrupted!\n");
  // The copy is compared as it is staged: only why nothing was placed is logged (no file was
  // selected for a tree that does not match), then the summary.
  std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u) << ReadFile(state / "corvata.log");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("aligned successfully"), std::string::npos) << line;
    EXPECT_EQ(line.find("added to aligned list"), std::string::npos) << line;
  }
  EXPECT_EQ(lines[lines.size() - 2], "Data corrupted!");
  EXPECT_TRUE(IsSummary(lines.back(), "0 of 0 files, 0 not aligned")) << lines.back();
  EXPECT_FALSE(PathExists(dst));
}

// The same tree gives the same decision of the version gate however its directories are spelt.
TEST_F(AlignmentTest, RelativeDirectoriesPassTheVersionGateAsTheAbsoluteOnesDo) {
  const std::string r = tmp / "r";
  static const struct {
    const char* top;     // r/vs.txt
    const char* source;  // r/s/vs.txt, or none
    std::string expected;
  } cases[] = {
      {"9\n", "3\n", "v9"},    // a downgrade: refused
      {"3\n", nullptr, "v3"},  // the source's version file lies above the current directory
  };
  for (const auto& c : cases) {
    for (bool relative : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.top << (relative ? " relative" : " absolute"));
      fs::remove_all(r);
      WriteFile(r + "/vs.txt", c.top);
      if (c.source != nullptr) WriteFile(r + "/s/vs.txt", c.source);
      WriteFile(r + "/t/f", "v9");
      WriteFile(r + "/s/f", "v3");
      auto result = relative ? RunCorvata({"-source", "s", "-target", "t", "-log"},
                                          {"XDG_STATE_HOME=" + state.path()}, r)
                             : RunCorvata({"-source", r + "/s", "-target", r + "/t", "-log"},
                                          {"XDG_STATE_HOME=" + state.path()});
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(ReadFile(r + "/t/f"), c.expected);
      if (c.expected == "v9") {
        EXPECT_EQ(LogLines().front(),
                  "Update refused: source version 3 is lower than target version 9.");
      }
    }
  }
}

TEST_F(AlignmentTest, ATargetInsideTheSourceOrEqualToItIsRefusedAndNothingGrows) {
  WriteSource();
  for (const std::string& target : {src + "/sub/t", src, src + "/sub/../"}) {
    SCOPED_TRACE(target);
    for (int run = 0; run < 3; ++run) {
      auto result =
          RunCorvata({"-source", src, "-target", target}, {"XDG_STATE_HOME=" + state.path()});
      EXPECT_EQ(result.exitStatus, 3);
      EXPECT_EQ(result.err, target == src + "/sub/t"
                                ? "The target directory lies inside the source directory.\n"
                                : "The target directory is the source directory.\n");
    }
    EXPECT_EQ(FilesBelow(src), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  }
}

TEST_F(AlignmentTest, AMissingSourceDirectoryEndsACopyWith3AndAMoveWith0) {
  auto copy = Run({"-log"});
  EXPECT_EQ(copy.exitStatus, 3);
  const std::string text = "Align error. Source directory " + src + " not found.";
  EXPECT_EQ(copy.err, text + "\n");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);  // the reason, then the summary
  EXPECT_EQ(lines[0], text);
  auto move = Run({"-log", "-move"});
  EXPECT_EQ(move.exitStatus, 0);
  EXPECT_EQ(move.err, "");
  EXPECT_FALSE(PathExists(dst));
}

// Another user's files: each one that is not aligned is said on standard error with the
// system's words, and a directory that may not be made says so instead of "no such file".
TEST_F(AlignmentTest, FilesThatMayNotBeWrittenArePrintedWithTheirErrorAsAnotherUser) {
  WriteSource();
  WriteFile(src + "/new/c.txt", "gamma\n");
  WriteFile(dst + "/a.txt", "old\n");  // root's, in root's directory
  fs::create_directories(dst + "/sub");
  fs::permissions(tmp.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const char* binary = std::getenv("CORVATA_BINARY");
  ProcessOptions options;
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HOME", "XDG_STATE_HOME"};
  auto result = RunProcess({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            binary != nullptr ? binary : "corvata", "-source", src, "-target", dst},
                           options);
  if (result.exitStatus != 1 && result.err.find("not aligned") == std::string::npos) {
    GTEST_SKIP() << "cannot run as another user: " << result.err;
  }
  EXPECT_EQ(result.exitStatus, 1);
  std::vector<std::string> lines = testing::Lines(result.err);
  std::sort(lines.begin(), lines.end());
  const std::string denied = " not aligned: error code 13 (Permission denied)";
  EXPECT_EQ(lines, (std::vector<std::string>{"corvata: " + dst + "/a.txt" + denied,
                                             "corvata: " + dst + "/new/c.txt" + denied,
                                             "corvata: " + dst + "/sub/b.txt" + denied,
                                             "corvata: " + dst + "/vs.txt" + denied}));
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "old\n");
}

// The log is written through line by line: a run killed outright leaves a line for every file
// it aligned.
TEST_F(AlignmentTest, AKilledRunLeavesALogLineForEachFileItAligned) {
  auto result = RunSignalled("KILL", "1");
  EXPECT_EQ(result.out, "137\n");  // killed by SIGKILL
  const std::vector<std::string> copied = FilesBelow(dst);
  ASSERT_FALSE(copied.empty());
  ASSERT_LT(copied.size(), 200u);
  std::vector<std::string> aligned;
  for (const std::string& line : LogLines()) {
    std::string path;
    if (CutSuffix(line, " aligned successfully.", &path)) aligned.push_back(path);
  }
  // The kill may fall between a file's rename and its line.
  EXPECT_GE(aligned.size() + 1, copied.size());
  EXPECT_LE(aligned.size(), copied.size());
  for (const std::string& path : aligned) EXPECT_TRUE(PathExists(path)) << path;
}

TEST_F(AlignmentTest, ALogWithoutAPlaceIsSaidAndTheRunGoesOn) {
  WriteSource();
  for (const std::string& setting :
       {std::string("XDG_STATE_HOME"), std::string("XDG_STATE_HOME=rel")}) {
    SCOPED_TRACE(setting);
    fs::remove_all(dst);
    auto result =
        RunCorvata({"-source", src, "-target", dst, "-log"}, {"HOME", setting}, tmp.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err,
              "corvata: no log: neither XDG_STATE_HOME (absolute) nor HOME names a place for it\n");
    EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
    EXPECT_FALSE(PathExists(tmp / "rel"));
  }
}

// A stop signal ends the run between two files: exit status 3 and the reason, on standard error
// and in the log, and the files aligned so far stay. (A shell's background job ignores SIGINT
// unless the program catches it, so both signals tell whether it does.)
TEST_F(AlignmentTest, StopSignalEndsTheRunCleanlyWith3) {
  for (const char* signal : {"INT", "TERM"}) {
    SCOPED_TRACE(signal);
    fs::remove_all(src);
    fs::remove_all(dst);
    auto result = RunSignalled(signal, "0.5");
    EXPECT_EQ(result.out, "3\n");
    EXPECT_EQ(result.err, "Align error. Interrupted.\n");
    EXPECT_LT(FilesBelow(dst).size(), 200u);
    std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Align error. Interrupted.");
    EXPECT_EQ(lines.back().rfind("Aligned ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find(" of 201 files, 0 not aligned, in "), std::string::npos)
        << lines.back();
  }
}

// The fingerprint file says what the whole target holds: it is placed last. A checked tree is
// staged, so a run stopped part-way leaves nothing at all, not even the target it made.
TEST_F(AlignmentTest, TheFingerprintFileIsPlacedLast) {
  WriteFile(src + "/vs.txt", "1\n");
  for (int i = 0; i < 200; ++i) WriteFile(src + "/f" + std::to_string(i), "x");
  ASSERT_EQ(RunCorvata({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  // The same tree again, in RunSignalled: the fingerprint still holds.
  auto stopped = RunSignalled("TERM", "1");
  EXPECT_EQ(stopped.out, "3\n");
  EXPECT_FALSE(PathExists(dst));

  fs::remove_all(dst);
  const std::string last = "copy " + src + "/fgprint.txt -> " + dst + "/fgprint.txt";
  auto dry = Run({"-dryrun"});
  EXPECT_EQ(dry.exitStatus, 0);
  ASSERT_GE(dry.out.size(), last.size() + 1);
  EXPECT_EQ(dry.out.substr(dry.out.size() - last.size() - 1), last + "\n");
  ASSERT_EQ(Run({"-log"}).exitStatus, 0);
  std::vector<std::string> added, aligned;
  for (const std::string& line : LogLines()) {
    std::string path;
    if (CutSuffix(line, " added to aligned list.", &path)) added.push_back(path);
    if (CutSuffix(line, " aligned successfully.", &path)) aligned.push_back(path);
  }
  ASSERT_EQ(added.size(), 203u);  // the files, vs.txt, the manifest and fgprint.txt
  EXPECT_EQ(added.back(), dst + "/fgprint.txt");
  EXPECT_EQ(aligned, added);
}

// The example tree that the repository ships: its fingerprint file must match it, or the demo
// shows nothing but "Data corrupted!".
TEST_F(AlignmentTest, ShippedDemoTreeAlignsCleanly) {
  src = std::string(CORVATA_SOURCE_DIR) + "/demo/source";
  auto result = Run({"-log"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FilesBelow(dst), FilesBelow(src));
  EXPECT_EQ(ReadFile(dst + "/fgprint.txt"), ReadFile(src + "/fgprint.txt"));
  std::vector<std::string> lines = LogLines();
  const std::size_t files = FilesBelow(src).size();
  // Each file added and aligned, the staged files put in place, the summary.
  ASSERT_EQ(lines.size(), 2 * files + 2);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Putting " + std::to_string(files) + " files in place."),
            lines.end());
  EXPECT_TRUE(IsSummary(lines.back(), std::to_string(files) + " of " + std::to_string(files) +
                                          " files, 0 not aligned"))
      << lines.back();
}

}  // namespace
}  // namespace corvata
