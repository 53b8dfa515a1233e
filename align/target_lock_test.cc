#include "align/target_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/corvata_exception.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;

class KeptLog : public Log {
 public:
  bool isOpen() const override { return true; }
  std::string text;

 protected:
  void WriteLine(std::string_view line) override { (text += line) += '\n'; }
};

// Counts the turns it was given, and asks to stop at the stopAt-th.
class TurnProgress : public AlignmentProgress {
 public:
  explicit TurnProgress(int stopAt) : stopAt_(stopAt) {}
  void PumpMessages() override { ++turns; }
  bool StopRequested() override { return stopAt_ > 0 && turns >= stopAt_; }
  void ShowMessage(const std::string&, MessageIcon) override {}
  void ShowDiagnostic(const std::string& text) override { diagnostics += text + "\n"; }
  int turns = 0;
  std::string diagnostics;

 private:
  const int stopAt_;
};

// Releases the first holder's lock after the waiting run's third pause.
class ReleasingPlatform : public SpecialPlatform {
 public:
  ReleasingPlatform(Platform& target, File* held) : SpecialPlatform(target) {
    Before("Sleep", [this, held](const std::string&) {
      if (++sleeps == 3) held->Close();
    });
  }
  int sleeps = 0;
};

TEST(TargetLockTest, ASecondRunWaitsForTheFirstAndAStopEndsTheWait) {
  TempDir dir;
  std::filesystem::create_directories(dir / "t");
  Platform& platform = SystemPlatform();
  File first;
  KeptLog log;
  TurnProgress free(0);
  ASSERT_EQ(LockTargetDirectory(platform, log, free, dir / "t", true, &first), 0);
  EXPECT_EQ(log.text, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "t/.corvata-lock"));
  // The second waits, said once, until the first lets go (on Windows the file goes with its
  // holder, so the second makes it again).
  ReleasingPlatform releasing(platform, &first);
  File second;
  ASSERT_EQ(LockTargetDirectory(releasing, log, free, dir / "t", true, &second), 0);
  EXPECT_TRUE(second.isOpen());
  EXPECT_EQ(releasing.sleeps, 3);
  EXPECT_EQ(free.turns, 3);
  EXPECT_EQ(log.text, "Another run is aligning " + (dir / "t") + "; waiting for it to end.\n");
  EXPECT_NE(free.diagnostics.find("waiting for it to end"), std::string::npos);
  // A stop request while it waits ends the wait, the other's lock untouched; so does a signal.
  TurnProgress stopping(2);
  File third;
  EXPECT_THROW(LockTargetDirectory(platform, log, stopping, dir / "t", true, &third),
               CorvataException);
  EXPECT_EQ(stopping.turns, 2);
  SpecialPlatform signalled(platform);
  signalled.stopAfterSleeps = 3;
  EXPECT_THROW(LockTargetDirectory(signalled, log, free, dir / "t", true, &third),
               CorvataException);
  EXPECT_EQ(signalled.SleepCount(), 3);
  Handle probe = kNoHandle;
  EXPECT_EQ(platform.LockFileIn(dir / "t", ".corvata-lock", false, &probe), platform.errors().busy);
  // A directory that is not there is an error of its own, not a wait.
  EXPECT_NE(LockTargetDirectory(platform, log, free, dir / "missing", true, &third), 0);
}

// A run that does not write yet takes the lock only where one was made: it makes nothing.
TEST(TargetLockTest, WithoutCreateATargetWithoutALockFileIsNoLockAndGetsNone) {
  TempDir dir;
  std::filesystem::create_directories(dir / "t");
  KeptLog log;
  TurnProgress free(0);
  File lock;
  ASSERT_EQ(LockTargetDirectory(SystemPlatform(), log, free, dir / "t", false, &lock), 0);
  EXPECT_FALSE(lock.isOpen());
  EXPECT_FALSE(std::filesystem::exists(dir / "t/.corvata-lock"));
}

// What another system's run or an older one left there names nobody.
TEST(TargetLockTest, TheHeldTextNamesTheHolderItsLineGives) {
  EXPECT_EQ(TargetHeldText("/srv/tm", kTargetLockWait, ""),
            "Another run has held /srv/tm for 600 s (process unknown).");
  EXPECT_EQ(TargetHeldText("/srv/tm", kTargetLockWait, "12x host"),
            "Another run has held /srv/tm for 600 s (process unknown).");
  EXPECT_EQ(TargetHeldText("/srv/tm", std::chrono::seconds(2), "812 host7"),
            "Another run has held /srv/tm for 2 s (process 812 on host7).");
}

}  // namespace
}  // namespace corvata
