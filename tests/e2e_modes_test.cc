// The fingerprint mode, the refusal of empty directory arguments, and the platforms that show
// nothing, by the built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ExpectOnlyTheRefusalLogged;
using testing::FilesBelow;
using testing::PathExists;
using testing::ReadFile;
using testing::RunCorvata;
using testing::TempDir;
using testing::WriteFile;

// CRC-32 of "1\n", "alpha\n" and "beta\n": 1733426259, 2673897196 and 3873679221.
constexpr char kFingerprint[] = "517092810";

constexpr char kUsage[] =
    "Usare: corvata -source <sourcedir> -target <targetdir>\n"
    "Opzioni: -log  genera file di log\n"
    "Opzioni: -getfingerprint  genera il file fgprint.txt\n"
    "Opzioni: -checkfingerprint  verifica il file fgprint.txt\n"
    "Opzioni: -move  sposta i file\n"
    "Also: -changed -nomsg -trust <keyfile> -pause <ms> -splay <seconds> "
    "-dryrun (-dry-run, -n) -h -help --help --version\n";

class ModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src + "/vs.txt", "1\n");
    WriteFile(src + "/a.txt", "alpha\n");
    WriteFile(src + "/sub/b.txt", "beta\n");
    fs::create_directories(dst);
  }
  ProcessResult Run(const std::vector<std::string>& arguments) {
    return RunCorvata(arguments, {"XDG_STATE_HOME=" + state.path()}, tmp.path());
  }

  TempDir tmp;
  TempDir state;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
};

TEST_F(ModesTest, FingerprintModeWritesTheFileAndItsManifestAndNothingElse) {
  static const struct {
    std::vector<std::string> extra;
  } cases[] = {{{}}, {{"-log"}}, {{"-move"}}, {{"-move", "-log", "-nomsg"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.extra));
    fs::remove_all(dst);
    fs::create_directories(dst);
    std::vector<std::string> arguments = {"-source", src, "-target", dst, "-getfingerprint"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    auto result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dst + "/fgprint.txt"), kFingerprint);
    EXPECT_EQ(ReadFile(dst + "/fgprint.txt.manifest").rfind("corvata-manifest 1\n", 0), 0u);
    EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"fgprint.txt", "fgprint.txt.manifest"}));
    EXPECT_EQ(FilesBelow(src), (std::vector<std::string>{"a.txt", "sub/b.txt", "vs.txt"}));
    EXPECT_TRUE(FilesBelow(state.path()).empty());
  }
}

TEST_F(ModesTest, AWrittenFingerprintLetsTheAlignmentRun) {
  ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  auto result = Run({"-source", src, "-target", dst});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FilesBelow(dst),
            (std::vector<std::string>{"a.txt", "fgprint.txt", "fgprint.txt.manifest", "sub/b.txt",
                                      "vs.txt"}));
}

TEST_F(ModesTest, FingerprintFileThatCannotBeWrittenEndsWith3) {
  const std::string missing = tmp / "missing";
  auto result = Run({"-source", src, "-target", missing, "-getfingerprint"});
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.err, "corvata: Cannot write " + missing +
                            "/fgprint.txt: error code 2 (No such file or directory)\n");
  EXPECT_FALSE(PathExists(missing));
}

TEST_F(ModesTest, EmptySourceOrTargetIsRefusedWithNothingWritten) {
  static const struct {
    std::vector<std::string> arguments;  // "SRC" and "DST" stand for the two directories
  } cases[] = {
      {{"-source", "SRC", "-target", ""}},
      {{"-source", "SRC", "-target", "-log"}},
      {{"-source", "", "-target", "DST", "-log"}},
      {{"-source", "SRC", "-target", "", "-getfingerprint"}},
      {{"-source", "-target", "DST", "-getfingerprint"}},
      {{"-source", "SRC", "-target", "", "-move", "-log"}},
      {{"-source", "SRC", "-target", "  ", "-log"}},
      {{"-source", " \t", "-target", "DST"}},
      {{"-source", "SRC", "-target", "\t", "-getfingerprint"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> arguments = c.arguments;
    for (auto& a : arguments) {
      if (a == "SRC") a = src;
      if (a == "DST") a = dst;
    }
    auto result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Empty source or target directory.\n");
    // Nothing anywhere: not in the trees, not in the working directory; the log, when one is
    // asked for, says why.
    EXPECT_EQ(FilesBelow(tmp.path()),
              (std::vector<std::string>{"src/a.txt", "src/sub/b.txt", "src/vs.txt"}));
    const bool logAsked = std::find(arguments.begin(), arguments.end(), "-log") != arguments.end();
    ExpectOnlyTheRefusalLogged(state.path(), state / "corvata.log", logAsked,
                               "Empty source or target directory.");
  }
}

// Qt's platforms that show nothing to anyone would leave a box open with nobody to close it: the
// program runs in console mode there, as it does without a display, and never waits.
TEST_F(ModesTest, PlatformsThatShowNothingRunInConsoleMode) {
  WriteFile(tmp / "bad/vs.txt", "1\n");
  WriteFile(tmp / "bad/f", "x");
  WriteFile(tmp / "bad/fgprint.txt", "1");
  static const struct {
    std::vector<std::string> arguments;  // "SRC", "DST", "BAD" stand for directories
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-h"}, 0, kUsage, ""},
      {{"-source", "SRC", "-target", ""}, 3, "", "Empty source or target directory.\n"},
      {{"-source", "BAD", "-target", "DST"}, 2, "", "Data corrupted!\n"},
  };
  const char* binary = std::getenv("CORVATA_BINARY");
  static const struct {
    const char* name;
    bool qtStarts;  // Qt is started, finds no display and says so before the program speaks
  } platforms[] = {{"offscreen", false},
                   {"minimal", false},
                   {"offscreen:fontengine=freetype", false},
                   {"xcb;minimal", true}};
  for (const auto& [platform, qtStarts] : platforms) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(platform) + " " + ::testing::PrintToString(c.arguments));
      // A program that waits is ended after 20 seconds; its status is then 137.
      std::vector<std::string> argv{"timeout", "-s", "KILL", "20",
                                    binary != nullptr ? binary : "corvata"};
      for (std::string a : c.arguments) {
        if (a == "SRC") a = src;
        if (a == "DST") a = dst;
        if (a == "BAD") a = tmp / "bad";
        argv.push_back(a);
      }
      ProcessOptions options;
      options.environment = {"DISPLAY", "WAYLAND_DISPLAY",
                             std::string("QT_QPA_PLATFORM=") + platform,
                             "XDG_STATE_HOME=" + state.path()};
      auto result = RunProcess(argv, options);
      EXPECT_EQ(result.exitStatus, c.status);
      EXPECT_EQ(result.out, c.out);
      if (qtStarts) {
        EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
      } else {
        EXPECT_EQ(result.err, c.err);
      }
      EXPECT_TRUE(FilesBelow(dst).empty());
    }
  }
}

}  // namespace
}  // namespace corvata
