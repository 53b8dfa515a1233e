// The fingerprint mode and the refusal of empty directory arguments, by the built program.
#include <gtest/gtest.h>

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

// CRC-32 of "1\n", "alpha\n" and "beta\n": 1733426259, 2673897196 and 3873679221.
constexpr char kFingerprint[] = "517092810";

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

TEST_F(ModesTest, FingerprintModeWritesTheFileAndNothingElse) {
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
    EXPECT_EQ(FilesBelow(dst), std::vector<std::string>{"fgprint.txt"});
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
            (std::vector<std::string>{"a.txt", "fgprint.txt", "sub/b.txt", "vs.txt"}));
}

TEST_F(ModesTest, FingerprintFileThatCannotBeWrittenEndsWith3) {
  const std::string missing = tmp / "missing";
  auto result = Run({"-source", src, "-target", missing, "-getfingerprint"});
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.err, "Cannot write " + missing + "/fgprint.txt: No such file or directory\n");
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
    // Nothing anywhere: not in the trees, not in the working directory, no log.
    EXPECT_EQ(FilesBelow(tmp.path()),
              (std::vector<std::string>{"src/a.txt", "src/sub/b.txt", "src/vs.txt"}));
    EXPECT_TRUE(FilesBelow(state.path()).empty());
  }
}

}  // namespace
}  // namespace corvata
