// The log on Windows: the fixed path of login scripts, and text-mode lines that end in CR LF.
#include <gtest/gtest.h>

#include "align/log_file.h"
#include "app/log_location.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(LogLocationTest, TheLogIsAtTheRootOfDriveC) {
  EXPECT_EQ(LogLocation(SystemPlatform()), "c:\\corvata.log");
  EXPECT_STREQ(kLogLineEnd, "\r\n");
}

TEST(LogLocationTest, EveryLineEndsWithCarriageReturnAndLineFeedTheLastOneToo) {
  TempDir dir;
  LogFile log;
  log.Open(SystemPlatform(), dir / "corvata.log", kLogLineEnd);
  ASSERT_TRUE(log.isOpen());
  log.Write(kLogAlignedSuccessfully, "C:\\t\\a.txt");
  log.Write(kLogFingerprintNotFound);
  // A line end inside a name stays an escape, never a line of its own.
  log.Write(kLogAddedToAlignedList, "C:\\t\\odd\r\nname");
  log.Close();
  EXPECT_EQ(ReadFile(dir / "corvata.log"),
            "C:\\t\\a.txt aligned successfully.\r\n"
            "Fingerprint file not found\r\n"
            "C:\\t\\odd\\x0D\\x0Aname added to aligned list.\r\n");
}

}  // namespace
}  // namespace corvata
