// The transfer on a POSIX system: a read-only source gives a target with only the owner's write
// bit added to its permissions.
#include <gtest/gtest.h>

#include <filesystem>

#include "align/alignment_job.h"
#include "app/globals.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;

class SilentFrontEnd : public FrontEnd {
 public:
  void ShowMessage(const std::string&, MessageIcon) override {}
  void PumpMessages() override {}
};

TEST(TransferPosixTest, AReadOnlyHiddenSourceGivesATargetWithTheOwnerWriteBitAdded) {
  testing::TempDir dir;
  const std::string src = dir / "src/.hidden";
  const std::string dst = dir / "dst/.hidden";
  testing::WriteFile(src, "secret");
  fs::permissions(src, fs::perms::owner_read | fs::perms::group_read);
  exitStatus = 0;
  SilentFrontEnd frontEnd;
  AlignmentJob job;
  job.transferMode = AlignmentJob::kCopy;
  job.TransferFiles(SystemPlatform(), frontEnd, {{src, dst}});
  EXPECT_EQ(exitStatus, 0);
  EXPECT_EQ(testing::ReadFile(dst), "secret");
  EXPECT_EQ(fs::status(dst).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(src).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

}  // namespace
}  // namespace corvata
