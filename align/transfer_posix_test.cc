// The transfer on a POSIX system: a read-only source gives a target with only the owner's write
// bit added to its permissions.
#include <gtest/gtest.h>

#include <filesystem>

#include "align/alignment_job.h"
#include "align/log_file.h"
#include "tests/recording_progress.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;

TEST(TransferPosixTest, AReadOnlyHiddenSourceGivesATargetWithTheOwnerWriteBitAdded) {
  testing::TempDir dir;
  const std::string src = dir / "src/.hidden";
  const std::string dst = dir / "dst/.hidden";
  testing::WriteFile(src, "secret");
  fs::permissions(src, fs::perms::owner_read | fs::perms::group_read);
  testing::RecordingProgress progress(SystemPlatform());
  LogFile closedLog;
  AlignmentJob job;
  job.transferMode = TransferMode::kCopy;
  TransferResult result = job.TransferFiles(SystemPlatform(), closedLog, progress, {{src, dst}});
  EXPECT_EQ(result.aligned, 1u);
  EXPECT_EQ(result.notAligned, 0u);
  EXPECT_EQ(testing::ReadFile(dst), "secret");
  EXPECT_EQ(fs::status(dst).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(src).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

}  // namespace
}  // namespace corvata
