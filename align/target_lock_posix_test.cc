// The target's lock on a POSIX system: what other holders of the directory and of the lock see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "align/target_lock.h"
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

class FreeProgress : public AlignmentProgress {
 public:
  void PumpMessages() override {}
  bool StopRequested() override { return false; }
  void ShowMessage(const std::string&, MessageIcon) override {}
  void ShowDiagnostic(const std::string&) override {}
};

// Whoever may open the target directory could hold a lock of the directory itself: the run's
// lock is a file only those who may write the target can open.
TEST(TargetLockTest, AnotherHoldersLockOfTheDirectoryItselfHoldsNoRunUp) {
  TempDir dir;
  std::filesystem::create_directories(dir / "t");
  // Another open of the directory, as another user's flock -s takes it.
  const int held = ::open((dir / "t").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  KeptLog log;
  FreeProgress free;
  SpecialPlatform clocked(SystemPlatform());
  clocked.clockMs.emplace(0);
  File lock;
  EXPECT_EQ(LockTargetDirectory(clocked, log, free, dir / "t", true, &lock), 0);
  EXPECT_TRUE(lock.isOpen());
  EXPECT_EQ(clocked.SleepCount(), 0);
  EXPECT_EQ(log.text, "");
  ::close(held);
}

// Held past the wait, by another run here or elsewhere: the run ends, naming who holds it.
TEST(TargetLockTest, ALockHeldPastTheWaitEndsTheRunNamingItsHolder) {
  TempDir dir;
  std::filesystem::create_directories(dir / "t");
  Platform& platform = SystemPlatform();
  File first;
  KeptLog log;
  FreeProgress free;
  ASSERT_EQ(LockTargetDirectory(platform, log, free, dir / "t", true, &first), 0);
  const std::string holder = std::to_string(::getpid()) + " on " + platform.HostName();
  static const struct {
    std::chrono::milliseconds wait;
    const char* said;
  } cases[] = {{kTargetLockWait, "600 s"}, {std::chrono::seconds(2), "2 s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    SpecialPlatform clocked(platform);
    clocked.clockMs.emplace(5000);  // each pause moves it on
    File second;
    try {
      LockTargetDirectory(clocked, log, free, dir / "t", true, &second, c.wait);
      ADD_FAILURE() << "no exception";
    } catch (const CorvataException& e) {
      EXPECT_EQ(std::string(e.what()), "Another run has held " + (dir / "t") + " for " + c.said +
                                           " (process " + holder + ").");
    }
    EXPECT_EQ(clocked.SleepCount(), c.wait / kTargetLockPause);
    EXPECT_FALSE(second.isOpen());
  }
}

}  // namespace
}  // namespace corvata
