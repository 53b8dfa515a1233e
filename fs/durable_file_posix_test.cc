// The modes a durably written file ends with, which only a POSIX system keeps in full.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "fs/durable_file.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const std::string& path) {
  return static_cast<unsigned>(fs::status(path).permissions()) & 07777;
}

TEST(DurableFilePosixTest, TheModeIsTheOneAskedForTheOldOneOrTheUmasks) {
  testing::TempDir dir;
  const std::string path = dir / "f.txt";
  const mode_t umask = ::umask(022);
  DurableWriting given;
  given.mode = 0600;
  DurableWriting kept;
  kept.scratchTag = "f.txt";
  kept.keepOldMode = true;
  // A new file through a tagged scratch file is made as any new file.
  EXPECT_EQ(WriteFileDurably(SystemPlatform(), dir.path(), path, "a", kept), 0);
  EXPECT_EQ(ModeOf(path), 0644u);
  // An old file's mode stays.
  fs::permissions(path, fs::perms(0640));
  EXPECT_EQ(WriteFileDurably(SystemPlatform(), dir.path(), path, "b", kept), 0);
  EXPECT_EQ(ModeOf(path), 0640u);
  // A mode asked for is the file's, whatever it replaces.
  fs::permissions(path, fs::perms(0664));
  EXPECT_EQ(WriteFileDurably(SystemPlatform(), dir.path(), path, "c", given), 0);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(testing::ReadFile(path), "c");
  ::umask(umask);
}

}  // namespace
}  // namespace corvata
