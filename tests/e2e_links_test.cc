// Links met by the built program: one planted in the target tree is never written through, and
// one in the source that leads back to the target never copies the target into itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "testing/subprocess.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::RunCorvata;
using testing::TempDir;
using testing::WriteFile;

// The usual start: a directory with s and t in it and the version file above the source.
class LinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(d / "s");
    fs::create_directories(d / "t");
    WriteFile(d / "vs.txt", "1\n");
  }

  ProcessResult Run(std::vector<std::string> arguments) {
    return RunCorvata(arguments, {"XDG_STATE_HOME=" + state.path()}, d.path());
  }

  std::vector<std::string> LogLines() { return testing::Lines(ReadFile(state / "corvata.log")); }

  TempDir d;
  TempDir state;
};

TEST_F(LinksTest, ALinkPlantedInTheTargetLeadsNoCopyOutOfIt) {
  WriteFile(d / "s/dir/evil", "payload\n");
  fs::create_directories(d / "o");
  fs::create_directory_symlink(d / "o", d / "t/dir");
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    std::vector<std::string> arguments = {"-source", d / "s", "-target", d / "t", "-log"};
    if (move) arguments.push_back("-move");
    auto result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 1);
    const std::string text =
        d / "t/dir/evil" + " not aligned: the path leads through a link (" + d / "t/dir" + ").";
    EXPECT_EQ(result.err, "corvata: " + text + "\n");
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), text), 1);
    EXPECT_TRUE(fs::is_empty(d / "o"));
    EXPECT_EQ(ReadFile(d / "s/dir/evil"), "payload\n");
  }
}

// The directory above the target handed to another user, who swaps the target for a link to
// where only root may write: the run follows no link that user could have put there, ends 3,
// and names the link and its owner; a link of root's own is followed as the user named it.
TEST_F(LinksTest, ATargetLinkThatAnotherUserCouldHavePutIsNotFollowed) {
  WriteFile(d / "s/a.txt", "a\n");
  fs::create_directories(d / "up");
  WriteFile(d / "rootonly/keep", "k\n");
  fs::permissions(d.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  ProcessOptions options;
  const ProcessResult chowned = RunProcess({"chown", "nobody", d / "up"}, options);
  const ProcessResult linked =
      RunProcess({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "ln", "-s",
                  d / "rootonly", d / "up/app"},
                 options);
  if (chowned.exitStatus != 0 || linked.exitStatus != 0) {
    GTEST_SKIP() << "cannot act as another user here: " << chowned.err << linked.err;
  }
  auto refused = Run({"-source", d / "s", "-target", d / "up/app"});
  EXPECT_EQ(refused.exitStatus, 3);
  EXPECT_NE(refused.err.find("leads through the link " + d / "up/app" +
                             ", which nobody owns where others may write; it is not followed."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(FilesBelow(d / "rootonly"), std::vector<std::string>{"keep"});
  fs::create_directory_symlink(d / "t", d / "mine");
  auto followed = Run({"-source", d / "s", "-target", d / "mine"});
  EXPECT_EQ(followed.exitStatus, 0) << followed.err;
  EXPECT_EQ(ReadFile(d / "t/a.txt"), "a\n");
}

// A pipe, or a link to a device, in the source has nothing to copy (reading one would wait for
// ever, or never end): each is said not aligned, the rest is aligned, and the run ends 1,
// whether the tree is fingerprinted or not, copied or moved.
TEST_F(LinksTest, APipeOrALinkToADeviceInTheSourceIsNotAlignedAndSaid) {
  static const struct {
    const char* name;
    bool fingerprinted;
    bool move;
  } cases[] = {{"copy", false, false}, {"copy of a fingerprinted tree", true, false},
               {"move", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(d / "s");
    fs::remove_all(d / "t");
    WriteFile(d / "s/a.txt", "alpha\n");
    fs::create_directories(d / "s/sub");
    ASSERT_EQ(::mkfifo((d / "s/sub/pipe").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", d / "s/zero");
    if (c.fingerprinted) {
      ASSERT_EQ(Run({"-getfingerprint", "-source", d / "s", "-target", d / "s"}).exitStatus, 0);
    }
    std::vector<std::string> arguments = {"-source", d / "s", "-target", d / "t", "-log"};
    if (c.move) arguments.push_back("-move");
    const ProcessResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    std::vector<std::string> said = {d / "t/sub/pipe" + " not aligned: it is not a regular file."};
    // A move takes a link as the entry it is, and moves it.
    if (!c.move) said.insert(said.begin(), d / "t/zero" + " not aligned: it is not a regular file.");
    std::vector<std::string> err = testing::Lines(result.err);
    std::vector<std::string> expected;
    for (const std::string& line : said) expected.push_back("corvata: " + line);
    std::sort(err.begin(), err.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(err, expected);
    const std::vector<std::string> log = LogLines();
    for (const std::string& line : said) EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
    EXPECT_EQ(ReadFile(d / "t/a.txt"), "alpha\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(d / "t/sub/pipe")));
  }
}

TEST_F(LinksTest, TwoSourceFilesNeverLandInOneTargetFileThroughALink) {
  WriteFile(d / "s/sub1/x.txt", "A\n");
  WriteFile(d / "s/sub2/x.txt", "B\n");
  fs::create_directories(d / "t/sub1");
  ASSERT_EQ(Run({"-source", "s", "-target", "s", "-getfingerprint"}).exitStatus, 0);
  fs::create_directory_symlink("sub1", d / "t/sub2");
  for (int run = 0; run < 2; ++run) {
    auto result = Run({"-source", "s", "-target", "t"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "corvata: " + d / "t/sub2/x.txt" +
                              " not aligned: the path leads through a link (" + d / "t/sub2" +
                              ").\n");
    EXPECT_EQ(ReadFile(d / "t/sub1/x.txt"), "A\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d / "t/sub2")));
  }
}

TEST_F(LinksTest, ALinkInTheSourceBackAboveTheTargetNeverCopiesTheTargetIntoItself) {
  WriteFile(d / "s/f.txt", "f\n");
  fs::create_directory_symlink("..", d / "s/up");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    auto result = Run({"-source", "s", "-target", "t", "-log"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "corvata: " + d / "s/up" +
                              " not aligned: error code 40 (Too many levels of symbolic links)\n");
    const std::vector<std::string> log = LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), d / "s/up" + " not aligned: error code 40."), 1);
    EXPECT_EQ(FilesBelow(d / "t"), std::vector<std::string>{"f.txt"});
  }
}

}  // namespace
}  // namespace corvata
