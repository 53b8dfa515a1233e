// What the built program does with trees it cannot fully trust: a source whose own path holds
// the fingerprint file's name, a source that cannot be read (by another user, so as "nobody"
// through setpriv), and a move past symbolic links.
#include <gtest/gtest.h>

#include <unistd.h>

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

class ReadingTest : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& arguments) {
    return RunCorvata(arguments, {"XDG_STATE_HOME=" + state.path()}, tmp.path());
  }

  TempDir tmp;
  TempDir state;
};

TEST_F(ReadingTest, ASourceWhosePathHoldsTheNameIsStillFingerprintedAndChecked) {
  const std::string share = tmp / "x-fgprint.txt-share";
  WriteFile(share + "/vs.txt", "1\n");
  WriteFile(share + "/f", "d\n");
  ASSERT_EQ(Run({"-source", share, "-target", share, "-getfingerprint"}).exitStatus, 0);
  // CRC-32 of "1\n" and "d\n": 1733426259 and 2694665538.
  EXPECT_EQ(ReadFile(share + "/fgprint.txt"), std::to_string(1733426259u ^ 2694665538u));

  WriteFile(share + "/f", "tampered\n");
  const std::string copy = tmp / "q";
  auto result = Run({"-source", share, "-target", copy});
  EXPECT_EQ(result.exitStatus, 2);
  // -getfingerprint wrote a manifest too, which names the file.
  EXPECT_EQ(result.err, "Manifest mismatch: f changed.\nData corrupted!\n");
  EXPECT_FALSE(PathExists(copy));
}

TEST_F(ReadingTest, AFingerprintOfAMissingSourceIsRefused) {
  const std::string missing = tmp / "missing";
  const std::string dst = tmp / "dst";
  fs::create_directories(dst);
  auto result = Run({"-source", missing, "-target", dst, "-getfingerprint"});
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.err,
            "corvata: Cannot read " + missing + ": error code 2 (No such file or directory)\n");
  EXPECT_TRUE(FilesBelow(dst).empty());
}

TEST_F(ReadingTest, AMoveCarriesALinkToADirectoryAndEmptiesNothingOutside) {
  const std::string precious = tmp / "o/precious";
  const std::string s = tmp / "s";
  const std::string t = tmp / "t";
  WriteFile(precious + "/p1", "k\n");
  WriteFile(s + "/vs.txt", "1\n");
  fs::create_directory_symlink(precious, s + "/linkdir");
  auto result = Run({"-source", s, "-target", t, "-move"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(FilesBelow(precious), std::vector<std::string>{"p1"});
  ASSERT_TRUE(fs::is_symlink(t + "/linkdir"));
  EXPECT_EQ(fs::read_symlink(t + "/linkdir").string(), precious);
  EXPECT_EQ(ReadFile(t + "/vs.txt"), "1\n");
  EXPECT_FALSE(PathExists(s));
}

// The program run as the unprivileged user "nobody", for whom permissions hold (they do not for
// root). Skipped where the test cannot drop privileges.
class AsNobodyTest : public ReadingTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    auto probe = RunProcess({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                             "true"},
                            {});
    if (probe.exitStatus != 0) GTEST_SKIP() << "setpriv cannot drop privileges here";
    // nobody reaches the trees and writes the target and the log; "locked" it cannot read.
    for (const std::string& dir : {tmp.path(), state.path()}) {
      fs::permissions(dir, fs::perms::all);
    }
    WriteFile(src + "/vs.txt", "1\n");
    WriteFile(src + "/a.txt", "alpha\n");
    WriteFile(src + "/locked/secret", "s\n");
    fs::create_directories(dst);
    for (const std::string& dir : {src, dst}) {
      fs::permissions(dir, fs::perms::all);
    }
  }

  ProcessResult RunAsNobody(const std::vector<std::string>& arguments) {
    const char* binary = std::getenv("CORVATA_BINARY");
    std::vector<std::string> argv{"setpriv", "--reuid=nobody", "--regid=nogroup",
                                  "--clear-groups", binary != nullptr ? binary : "corvata"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessOptions options;
    options.cwd = tmp.path();
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                           "XDG_STATE_HOME=" + state.path()};
    return RunProcess(argv, options);
  }

  void Lock(const std::string& path) { fs::permissions(path, fs::perms::none); }

  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
};

TEST_F(AsNobodyTest, AFingerprintOfATreeThatCannotBeReadIsRefused) {
  static const struct {
    const char* locked;
  } cases[] = {{"locked"}, {"secret.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locked);
    const std::string locked = src + "/" + c.locked;
    if (std::string(c.locked) == "secret.txt") WriteFile(locked, "s\n");
    Lock(locked);
    auto result = RunAsNobody({"-source", src, "-target", dst, "-getfingerprint"});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.err,
              "corvata: Cannot read " + locked + ": error code 13 (Permission denied)\n");
    EXPECT_TRUE(FilesBelow(dst).empty());
    fs::permissions(src + "/locked", fs::perms::all);
    fs::remove(src + "/secret.txt");
  }
}

TEST_F(AsNobodyTest, AnAlignmentSaysWhatItCouldNotRead) {
  Lock(src + "/locked");
  // Without a fingerprint file: the rest is aligned, the directory is not, and the run says so.
  auto result = RunAsNobody({"-source", src, "-target", dst, "-log"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(FilesBelow(dst), (std::vector<std::string>{"a.txt", "vs.txt"}));
  EXPECT_NE(ReadFile(state / "corvata.log").find(src + "/locked not aligned: error code 13.\n"),
            std::string::npos)
      << ReadFile(state / "corvata.log");

  // With one, the check cannot vouch for the tree: nothing is touched, and no damage is claimed.
  fs::remove_all(dst);
  fs::create_directories(dst);
  fs::permissions(dst, fs::perms::all);
  fs::permissions(src + "/locked", fs::perms::all);
  ASSERT_EQ(Run({"-source", src, "-target", src, "-getfingerprint"}).exitStatus, 0);
  Lock(src + "/locked");
  result = RunAsNobody({"-source", src, "-target", dst});
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_NE(result.err.find("Align error. Cannot read " + src + "/locked: error code 13."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("Data corrupted!"), std::string::npos);
  EXPECT_TRUE(FilesBelow(dst).empty());
  fs::permissions(src + "/locked", fs::perms::all);
}

}  // namespace
}  // namespace corvata
