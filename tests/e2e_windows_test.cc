// The windowed Windows program end to end: corvata.exe started as a login script starts it, on
// real trees on the disk, judged by its exit status, the files it leaves and c:\corvata.log. It
// has no console; of what it prints, only the lines a script reads on standard error are looked
// at. Its message boxes are found by their caption and closed as a user would close them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "fingerprint/table_crc32.h"
#include "platform/platform.h"
#include "platform/subprocess.h"
#include "platform/win32/window_probe.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr char kLog[] = "c:\\corvata.log";

// The program under test: CORVATA_BINARY, which CMake gives as a path of the build machine;
// Wine's drive Z: is that machine's root.
std::string Program() {
  const char* binary = std::getenv("CORVATA_BINARY");
  std::string path = binary != nullptr ? binary : "corvata.exe";
  if (!path.empty() && path[0] == '/') {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
  return path;
}

struct Outcome {
  int exitStatus = -1;
  std::vector<std::string> boxes;  // the texts of the boxes captioned corvata, in order
  std::string err;                 // what reached the standard error it was given
};

// Runs the program and closes every box captioned "corvata" it shows, until it ends.
Outcome RunProgram(const std::vector<std::string>& arguments,
                   const std::string& program = Program()) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::atomic<bool> done{false};
  ProcessResult result;
  std::thread runner([&] {
    result = RunProcess(argv, {});
    done = true;
  });
  Outcome outcome;
  while (!done) {
    if (auto text = CloseBoxCaptioned("corvata", std::chrono::milliseconds(200))) {
      outcome.boxes.push_back(*text);
      // A box closed by the OK button is gone before the next look.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  }
  runner.join();
  outcome.exitStatus = result.exitStatus;
  outcome.err = result.err;
  return outcome;
}

std::uint32_t Crc(const std::string& text) { return TableCrc32(0, text.data(), text.size()); }

class WindowsEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src + "\\vs.txt", "2\r\n");
    WriteFile(src + "\\a.txt", "alpha");
    WriteFile(src + "\\sub\\b.txt", "beta");
    WriteFile(dst + "\\vs.txt", "1\r\n");
    WriteFile(dst + "\\sub\\b.txt", "old beta");
    std::error_code ignored;
    fs::remove(kLog, ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(kLog, ignored);
  }

  // The log's lines, each with its line end; the last one ends too.
  static std::vector<std::string> LogLines() {
    const std::string text = ReadFile(kLog);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size() - 1;
      lines.push_back(text.substr(at, end + 1 - at));
      at = end + 1;
    }
    return lines;
  }

  TempDir tmp;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
};

TEST_F(WindowsEndToEndTest, CopyAlignsEveryFileAndLogsEachLineWithCrLf) {
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "beta");
  EXPECT_EQ(ReadFile(dst + "\\vs.txt"), "2\r\n");
  EXPECT_EQ(FilesBelow(src), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));

  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u) << ReadFile(kLog);
  EXPECT_EQ(lines[0], "Fingerprint file not found\r\n");
  // The summary closes the log.
  EXPECT_EQ(lines.back().rfind("Aligned 3 of 3 files, 0 not aligned, in ", 0), 0u) << lines.back();
  EXPECT_TRUE(lines.back().ends_with(" s.\r\n")) << lines.back();
  lines.pop_back();
  std::sort(lines.begin() + 1, lines.end());
  std::vector<std::string> expected;
  for (const char* name : {"a.txt", "sub\\b.txt", "vs.txt"}) {
    expected.push_back(dst + "\\" + name + " added to aligned list.\r\n");
    expected.push_back(dst + "\\" + name + " aligned successfully.\r\n");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST_F(WindowsEndToEndTest, WithoutLogAnOlderLogIsLeftAsItWas) {
  WriteFile(kLog, "an older run\r\n");
  EXPECT_EQ(RunProgram({"-source", src, "-target", dst}).exitStatus, 0);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(kLog), "an older run\r\n");
}

TEST_F(WindowsEndToEndTest, ALogHeldByAnotherInstanceLeavesTheRunWithoutOne) {
  Platform& platform = SystemPlatform();
  Handle held = kNoHandle;
  ASSERT_EQ(platform.OpenExclusiveLog(kLog, &held), 0);
  ASSERT_EQ(platform.Write(held, "first instance\r\n", 16), 0);
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  platform.Close(held);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(kLog), "first instance\r\n");
}

TEST_F(WindowsEndToEndTest, MoveTakesEveryFileAwayFromTheSource) {
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-move"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "beta");
  EXPECT_TRUE(FilesBelow(src).empty());
  EXPECT_FALSE(fs::exists(kLog));
}

TEST_F(WindowsEndToEndTest, AWrittenFingerprintLetsTheAlignmentRun) {
  Outcome written = RunProgram({"-source", src, "-target", src, "-getfingerprint"});
  EXPECT_EQ(written.exitStatus, 0);
  EXPECT_EQ(written.boxes, std::vector<std::string>{});
  EXPECT_EQ(ReadFile(src + "\\fgprint.txt"),
            std::to_string(Crc("2\r\n") ^ Crc("alpha") ^ Crc("beta")));
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));

  Outcome aligned = RunProgram({"-source", src, "-target", dst});
  EXPECT_EQ(aligned.exitStatus, 0);
  EXPECT_EQ(FilesBelow(dst),
            (std::vector<std::string>{"a.txt", "fgprint.txt", "fgprint.txt.manifest", "sub/b.txt",
                                      "vs.txt"}));
}

// Two files that swap their contents keep the fingerprint; the manifest tells, in the log.
TEST_F(WindowsEndToEndTest, AManifestCatchesASwapThatTheFingerprintMisses) {
  ASSERT_EQ(RunProgram({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  WriteFile(src + "\\a.txt", "beta");
  WriteFile(src + "\\sub\\b.txt", "alpha");
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-nomsg", "-log"});
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
  // No key is trusted beside this test's program: the log says that nothing was verified.
  EXPECT_EQ(ReadFile(kLog),
            "The manifest's signature was not checked: no key is trusted.\r\n"
            "Manifest mismatch: a.txt changed.\r\nManifest mismatch: sub/b.txt changed.\r\n"
            "Data corrupted!\r\nAligned 0 of 0 files, 0 not aligned, in 0.0 s.\r\n");
}

TEST_F(WindowsEndToEndTest, AMismatchWithNomsgEndsWith2WithoutABoxOrATransfer) {
  WriteFile(src + "\\fgprint.txt", "1");
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-nomsg", "-log"});
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "old beta");
  // Why nothing was aligned, then the summary: not one pair was selected.
  EXPECT_EQ(ReadFile(kLog),
            "Data corrupted!\r\nAligned 0 of 0 files, 0 not aligned, in 0.0 s.\r\n");
}

TEST_F(WindowsEndToEndTest, ATargetThatIsAHardLinkToItsSourceIsCopiedOverOrMovedOnto) {
  fs::remove(dst + "\\a.txt");
  fs::create_hard_link(src + "\\a.txt", dst + "\\a.txt");
  Outcome copied = RunProgram({"-source", src, "-target", dst});
  EXPECT_EQ(copied.exitStatus, 0);
  EXPECT_EQ(copied.boxes, std::vector<std::string>{});
  EXPECT_EQ(fs::hard_link_count(src + "\\a.txt"), 1u);
  EXPECT_EQ(fs::hard_link_count(dst + "\\a.txt"), 1u);
  EXPECT_EQ(ReadFile(src + "\\a.txt"), "alpha");
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");

  fs::remove(dst + "\\a.txt");
  fs::create_hard_link(src + "\\a.txt", dst + "\\a.txt");
  Outcome moved = RunProgram({"-source", src, "-target", dst, "-move"});
  EXPECT_EQ(moved.exitStatus, 0);
  EXPECT_EQ(moved.boxes, std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(src + "\\a.txt"));
  EXPECT_EQ(fs::hard_link_count(dst + "\\a.txt"), 1u);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
}

TEST_F(WindowsEndToEndTest, AReadOnlyTargetFailsItsCopyWith1AndTheRestIsAligned) {
  WriteFile(dst + "\\a.txt", "old alpha");
  fs::permissions(dst + "\\a.txt", fs::perms::owner_write, fs::perm_options::remove);
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "old alpha");
  EXPECT_EQ(ReadFile(dst + "\\sub\\b.txt"), "beta");
  // Left writable, so that the next run replaces it.
  EXPECT_NE(fs::status(dst + "\\a.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  const std::vector<std::string> lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), dst + "\\a.txt not aligned: error code 5.\r\n"),
            lines.end())
      << ReadFile(kLog);
  EXPECT_EQ(RunProgram({"-source", src, "-target", dst}).exitStatus, 0);
  EXPECT_EQ(ReadFile(dst + "\\a.txt"), "alpha");
}

TEST_F(WindowsEndToEndTest, SourceFilesRemovedDuringTheRunAbortItWith3) {
  // Forty files take two seconds at the pace of one each 50 ms. Once the first has arrived, after
  // the listing, every source file that has not arrived yet is removed (the system's order of
  // the listing is not known here), so the next one the transfer takes is missing.
  for (int i = 0; i < 40; ++i) {
    WriteFile(src + "\\many\\f" + std::to_string(100 + i), std::to_string(i));
  }
  auto name = [](int i) { return "\\many\\f" + std::to_string(100 + i); };
  std::atomic<int> removed{0};
  std::thread remover([&] {
    for (int tries = 0; tries < 600 && FilesBelow(dst + "\\many").empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int i = 0; i < 40; ++i) {
      std::error_code ec;  // the file being copied right now is open: it stays
      if (!fs::exists(dst + name(i)) && fs::remove(src + name(i), ec)) ++removed;
    }
  });
  Outcome outcome = RunProgram({"-source", src, "-target", dst, "-log"});
  remover.join();
  ASSERT_GT(removed, 0);
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  // What was aligned before the abort stays aligned, each file whole.
  const std::vector<std::string> arrived = FilesBelow(dst + "\\many");
  EXPECT_FALSE(arrived.empty());
  for (int i = 0; i < 40; ++i) {
    if (fs::exists(dst + name(i))) {
      EXPECT_EQ(ReadFile(dst + name(i)), std::to_string(i));
    }
  }
  const std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 2u);
  const std::string prefix = "Align error. Copy file " + src + "\\many\\f";
  const std::string suffix = ": source not found.\r\n";
  const std::string& error = lines[lines.size() - 2];
  EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
  EXPECT_TRUE(error.ends_with(suffix)) << error;
  // The summary closes the log.
  EXPECT_EQ(lines.back().rfind("Aligned ", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(" files, 0 not aligned, in "), std::string::npos) << lines.back();
}

TEST_F(WindowsEndToEndTest, AnEmptyTargetIsRefusedInABoxAndEndsWith3) {
  Outcome outcome = RunProgram({"-source", src, "-target", "", "-log"});
  EXPECT_EQ(outcome.exitStatus, 3);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Empty source or target directory."});
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
  EXPECT_FALSE(fs::exists(kLog));
}

// A script that gives the windowed program a standard error reads there what a console run
// prints: an abort and an unknown option, with no box for them.
TEST_F(WindowsEndToEndTest, AnAbortAndAnUnknownOptionArePrintedOnStandardErrorWithoutABox) {
  static const struct {
    const char* source;  // below tmp
    const char* reason;
  } cases[] = {{"missing", " not found."}, {"src\\a.txt", " is not a directory."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string source = tmp / c.source;
    Outcome outcome = RunProgram({"-source", source, "-target", dst, "-Log"});
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
    EXPECT_EQ(outcome.err,
              "corvata: unknown option -Log ignored (options are case-sensitive; see corvata "
              "--help).\n"
              "Align error. Source directory " +
                  source + c.reason + "\n");
    EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"sub/b.txt", "vs.txt"}));
    EXPECT_FALSE(fs::exists(kLog));
  }
}

TEST_F(WindowsEndToEndTest, QuotedPathsWithBlanksForTheProgramAndItsDirectories) {
  // As a script starts it: "C:\...\Program -h Files\corvata.exe" -source "C:\...\my source" ...
  // The program's name, cut at its first blank, would leave a -h in the options.
  const std::string program = tmp / "Program -h Files\\corvata.exe";
  fs::create_directories(tmp / "Program -h Files");
  fs::copy_file(Program(), program);
  // Names beyond any single code page cross the command line in UTF-16 and come back whole.
  const std::string source = tmp / "my source dir \xC3\xA8 \xE2\x82\xAC \xE6\xBC\xA2";
  const std::string target = tmp / "my target dir \xC3\xA8";
  ASSERT_EQ(SystemPlatform().Rename(src, source), 0);
  Outcome outcome = RunProgram({"-source", source, "-target", target}, program);
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
  EXPECT_EQ(ReadFile(target + "\\a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(tmp / "my"));
}

}  // namespace
}  // namespace corvata
