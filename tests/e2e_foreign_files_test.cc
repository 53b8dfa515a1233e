// What the built program does with files it did not make but that stand where its own would:
// names that look like its temporary files, a link in the log's place, a target that is another
// name of its source file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "testing/subprocess.h"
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

class ForeignFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(src + "/vs.txt", "1\n"); }

  ProcessResult Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"-source", src, "-target", dst};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunCorvata(arguments, {"XDG_STATE_HOME=" + state.path()});
  }

  TempDir tmp;
  TempDir state;
  std::string src = tmp / "src";
  std::string dst = tmp / "dst";
};

TEST_F(ForeignFilesTest, OnlyThisMachinesLeftoversOfAGoneProcessAreRemoved) {
  // No process has an identifier this large (the kernel's limit is 2^22).
  const std::string here = ".corvata-" + HostNamePart(SystemPlatform().HostName()) + "-";
  const std::string leftover = here + "99999999-0123456789abcdef.tmp";
  const std::string elsewhere = ".corvata-another-machine-99999999-0123456789abcdef.tmp";
  // Source files whose names only look like temporary ones: the old form, another suffix.
  const std::string lookalikes[] = {".corvata-99999999-abcdefghijkl.tmp",
                                    here + "99999999-0123456789abcdef.txt"};
  // One of their very form, another machine's, is the program's own in any tree: not copied.
  WriteFile(src + "/" + elsewhere, "real " + elsewhere);
  for (const std::string& name : lookalikes) WriteFile(src + "/" + name, "real " + name);
  WriteFile(src + "/a.txt", "alpha\n");
  WriteFile(dst + "/" + leftover, "left by a killed run");
  WriteFile(dst + "/sub/" + elsewhere, "another machine's copy in flight");
  WriteFile(src + "/sub/b.txt", "beta\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    WriteFile(src + "/a.txt", "alpha " + std::to_string(run) + "\n");  // a copy into dst each run
    const ProcessResult result = Run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_FALSE(PathExists(dst + "/" + leftover));
    EXPECT_EQ(ReadFile(dst + "/sub/" + elsewhere), "another machine's copy in flight");
    EXPECT_FALSE(PathExists(dst + "/" + elsewhere));
    for (const std::string& name : lookalikes) {
      EXPECT_EQ(ReadFile(dst + "/" + name), "real " + name);
    }
  }
}

TEST_F(ForeignFilesTest, ALinkInTheLogsPlaceIsRefusedAndWhatItPointsToKept) {
  WriteFile(src + "/a.txt", "alpha\n");
  WriteFile(tmp / "p", "precious\n");
  for (const std::string& pointsTo : {tmp / "p", tmp / "missing"}) {
    SCOPED_TRACE(pointsTo);
    fs::remove(state / "corvata.log");
    fs::create_symlink(pointsTo, state / "corvata.log");
    const ProcessResult result = Run({"-log"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "corvata: no log: " + state / "corvata.log" + " is a link\n");
    EXPECT_EQ(ReadFile(tmp / "p"), "precious\n");
    EXPECT_FALSE(PathExists(tmp / "missing"));
    EXPECT_TRUE(fs::is_symlink(state / "corvata.log"));
    EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha\n");
  }
}

TEST_F(ForeignFilesTest, ALogHeldByAnotherRunIsSaidSo) {
  WriteFile(src + "/a.txt", "alpha\n");
  Platform& platform = SystemPlatform();
  Handle held = kNoHandle;
  ASSERT_EQ(platform.OpenExclusiveLog(state / "corvata.log", &held), 0);
  ASSERT_EQ(platform.Write(held, "first run\n", 10), 0);
  const ProcessResult result = Run({"-log"});
  platform.Close(held);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err,
            "corvata: no log: the log " + state / "corvata.log" + " is held by another run\n");
  EXPECT_EQ(ReadFile(state / "corvata.log"), "first run\n");
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha\n");
}

TEST_F(ForeignFilesTest, ALogDirectoryThatCannotBeMadeIsSaidWithTheRealReason) {
  WriteFile(src + "/a.txt", "alpha\n");
  WriteFile(tmp / "file", "in the way");
  const ProcessResult result = RunCorvata({"-source", src, "-target", dst, "-log"},
                                          {"XDG_STATE_HOME=" + tmp / "file/state"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "corvata: no log: cannot create the directory of " +
                            tmp / "file/state/corvata.log" + ": Not a directory\n");
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha\n");

  // Without permission (for which root, who runs the tests in CI, has to become nobody).
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
  const char* binary = std::getenv("CORVATA_BINARY");
  fs::create_directories(tmp / "locked");
  fs::permissions(tmp.path(), fs::perms::all);
  fs::permissions(tmp / "locked", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  fs::remove_all(dst);
  fs::create_directories(dst);
  fs::permissions(dst, fs::perms::all);
  fs::permissions(src, fs::perms::all);
  ProcessOptions options;
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                         "XDG_STATE_HOME=" + tmp / "locked/state"};
  const ProcessResult denied =
      RunProcess({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                  binary != nullptr ? binary : "corvata", "-source", src, "-target", dst, "-log"},
                 options);
  if (denied.exitStatus == 127 || denied.err.rfind("setpriv", 0) == 0) {
    GTEST_SKIP() << "setpriv cannot drop privileges here: " << denied.err;
  }
  EXPECT_EQ(denied.exitStatus, 0);
  EXPECT_EQ(denied.err, "corvata: no log: cannot create the directory of " +
                            tmp / "locked/state/corvata.log" + ": Permission denied\n");
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha\n");
}

TEST_F(ForeignFilesTest, ATargetThatIsAHardLinkToItsSourceIsCopiedOverOrMovedOnto) {
  WriteFile(src + "/a.txt", "a\n");
  fs::create_directories(dst);
  fs::create_hard_link(src + "/a.txt", dst + "/a.txt");
  ProcessResult result = Run();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The target has a file of its own, the source is as it was.
  EXPECT_EQ(fs::hard_link_count(src + "/a.txt"), 1u);
  EXPECT_EQ(fs::hard_link_count(dst + "/a.txt"), 1u);
  EXPECT_EQ(ReadFile(src + "/a.txt"), "a\n");
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "a\n");

  fs::remove(dst + "/a.txt");
  fs::create_hard_link(src + "/a.txt", dst + "/a.txt");
  result = Run({"-move"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(PathExists(src + "/a.txt"));
  EXPECT_EQ(fs::hard_link_count(dst + "/a.txt"), 1u);
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "a\n");
}

}  // namespace
}  // namespace corvata
