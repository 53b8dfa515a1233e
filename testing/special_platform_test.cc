// The tests' platform: each knob does what it says, and only when it is set.
#include "testing/special_platform.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/test_support.h"

namespace corvata {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;
using testing::WriteFile;

TEST(SpecialPlatformTest, PausesAreNotedNotTakenAndMoveTheTestsClock) {
  SpecialPlatform platform;
  const auto start = SystemPlatform().MonotonicMillis();
  platform.Sleep(milliseconds(3'600'000));
  platform.Sleep(milliseconds(5));
  EXPECT_LT(SystemPlatform().MonotonicMillis() - start, 60'000);
  EXPECT_EQ(platform.Sleeps(), (std::vector<long long>{3'600'000, 5}));
  EXPECT_EQ(platform.SleepCount(), 2);
  EXPECT_EQ(platform.Slept(), 3'600'005);
  platform.ForgetSleeps();
  EXPECT_TRUE(platform.Sleeps().empty());
  EXPECT_EQ(platform.SleepCount(), 0);

  platform.clockMs = 7000;
  EXPECT_EQ(platform.MonotonicMillis(), 7000);
  platform.Sleep(milliseconds(50));
  EXPECT_EQ(platform.MonotonicMillis(), 7050);
  EXPECT_EQ(*platform.clockMs, 7050);
}

TEST(SpecialPlatformTest, AStopComesAfterTheChosenSleepsOrOpensOrWhenRequestedHere) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  for (int limit : {0, 1, 3}) {
    SCOPED_TRACE(limit);
    SpecialPlatform sleeping;
    sleeping.stopAfterSleeps = limit;
    SpecialPlatform opening;
    opening.stopAfterOpens = limit;
    for (int i = 0; i < limit; ++i) {
      EXPECT_FALSE(sleeping.StopRequested());
      EXPECT_FALSE(opening.StopRequested());
      sleeping.Sleep(milliseconds(1));
      Handle file = kNoHandle;
      // A failed open counts as one too.
      if (opening.OpenForReading(i == 1 ? dir / "missing" : dir / "f", &file) == 0) {
        opening.Close(file);
      }
    }
    EXPECT_TRUE(sleeping.StopRequested());
    EXPECT_TRUE(opening.StopRequested());
    // Forgotten pauses count no more.
    sleeping.ForgetSleeps();
    EXPECT_EQ(sleeping.StopRequested(), limit == 0);
    EXPECT_EQ(opening.Opens(), limit);
  }
  SpecialPlatform never;
  for (int i = 0; i < 5; ++i) never.Sleep(milliseconds(1));
  EXPECT_FALSE(never.StopRequested());
  never.RequestStop();
  EXPECT_TRUE(never.StopRequested());
  EXPECT_FALSE(SystemPlatform().StopRequested());
}

TEST(SpecialPlatformTest, EnvironmentProcessorsAndPrintsAreTheTestsWhenGiven) {
  SpecialPlatform platform;
  EXPECT_EQ(platform.Environment("PATH"), SystemPlatform().Environment("PATH"));
  EXPECT_EQ(platform.UsableProcessors(), SystemPlatform().UsableProcessors());
  platform.environmentGiven = true;
  platform.environment = {{"HOME", "/home/alice"}};
  EXPECT_EQ(platform.Environment("HOME"), "/home/alice");
  EXPECT_EQ(platform.Environment("PATH"), std::nullopt);
  platform.processors = 3;
  EXPECT_EQ(platform.UsableProcessors(), 3u);
  platform.processors = 0;  // a process that may run nowhere is the test's to play too
  EXPECT_EQ(platform.UsableProcessors(), 0u);
  platform.capturePrints = true;
  EXPECT_FALSE(platform.IsTerminal(Stream::kError));
  EXPECT_EQ(platform.Print(Stream::kOutput, "out "), 0);
  EXPECT_EQ(platform.Print(Stream::kError, "err "), 0);
  EXPECT_EQ(platform.Print(Stream::kOutput, "more"), 0);
  EXPECT_EQ(platform.out, "out more");
  EXPECT_EQ(platform.err, "err ");
}

TEST(SpecialPlatformTest, CaseBlindNamesFindAnEntryThatDiffersOnlyInLetterCase) {
  TempDir dir;
  WriteFile(dir / "Mixed.TXT", "mixed");
  SpecialPlatform platform;
  FileInfo info;
  Handle file = kNoHandle;
  const ErrorCode notFound = platform.errors().notFound;
  // A system that ignores case finds it anyway: that is what is played, only when asked.
  const bool systemIgnoresCase = SystemPlatform().Stat(dir / "mixed.txt", true, &info) == 0;
  if (!systemIgnoresCase) {
    EXPECT_EQ(platform.Stat(dir / "mixed.txt", true, &info), notFound);
    EXPECT_EQ(platform.OpenForReading(dir / "mixed.txt", &file), notFound);
  }
  platform.caseBlindNames = true;
  ASSERT_EQ(platform.Stat(dir / "mixed.txt", true, &info), 0);
  EXPECT_EQ(info.type, FileType::kRegular);
  EXPECT_EQ(info.size, 5u);
  ASSERT_EQ(platform.OpenForReading(dir / "MIXED.txt", &file), 0);
  char bytes[8] = {};
  std::size_t got = 0;
  EXPECT_EQ(platform.Read(file, bytes, sizeof bytes, &got), 0);
  EXPECT_EQ(std::string(bytes, got), "mixed");
  platform.Close(file);
  // A name with no twin, or one differing in more than case, is still not there.
  EXPECT_EQ(platform.Stat(dir / "mixed.txtx", true, &info), notFound);
  EXPECT_EQ(platform.Stat(dir / "none/mixed.txt", true, &info), notFound);
}

TEST(SpecialPlatformTest, ListedFilesAreTheOnlyOnesThere) {
  TempDir dir;
  WriteFile(dir / "real", "on the disk");
  SpecialPlatform platform;
  platform.listedFiles = std::set<std::string>{"/no/such/dir/listed"};
  FileInfo info;
  info.size = 7;
  ASSERT_EQ(platform.Stat("/no/such/dir/listed", true, &info), 0);
  EXPECT_EQ(info.type, FileType::kRegular);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(platform.Stat(dir / "real", true, &info), platform.errors().notFound);
}

TEST(SpecialPlatformTest, HooksRunBeforeAndAfterTheNamedCallWithItsPath) {
  TempDir dir;
  WriteFile(dir / "a", "a");
  SpecialPlatform platform;
  std::vector<std::string> calls;
  platform.Before("Rename", [&](const std::string& path) {
    calls.push_back("before " + path + (testing::PathExists(dir / "b") ? " b" : " no b"));
  });
  platform.After("Rename", [&](const std::string& path) {
    calls.push_back("after " + path + (testing::PathExists(dir / "b") ? " b" : " no b"));
  });
  platform.After("Sleep", [&](const std::string& pause) {
    calls.push_back("slept " + pause + " ms, " + std::to_string(platform.SleepCount()));
  });
  EXPECT_EQ(platform.Rename(dir / "a", dir / "b"), 0);
  platform.Sleep(milliseconds(15));
  EXPECT_EQ(calls, (std::vector<std::string>{"before " + dir / "b" + " no b",
                                             "after " + dir / "b" + " b", "slept 15 ms, 1"}));
  // Faults still come on top: a failed call is hooked all the same.
  platform.FailNth(CallKind::kRename, platform.Count(CallKind::kRename) + 1,
                   platform.errors().ioError);
  EXPECT_EQ(platform.Rename(dir / "b", dir / "c"), platform.errors().ioError);
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_TRUE(testing::PathExists(dir / "b"));
  EXPECT_THROW(platform.Before("Renamed", nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace corvata
