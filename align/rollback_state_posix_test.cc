// The rollback state's lock on a POSIX system: nobody else can open it, and nothing in its place
// holds a run up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "align/rollback_guard.h"
#include "align/rollback_state.h"
#include "base/corvata_exception.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(RollbackStatePosixTest, TheLockIsItsOwnersAlone) {
  TempDir dir;
  const std::string path = dir / "state/corvata-rollback.state";
  ::umask(022);
  File lock;
  ASSERT_EQ(LockRollbackState(SystemPlatform(), path, &lock), 0);
  struct stat st;
  ASSERT_EQ(::stat((path + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A pipe in the lock's place would hold open() until someone read it, deaf to every signal; a
// link would have the run lock (and write) what it points to. Both end the run at once.
TEST(RollbackStatePosixTest, APipeOrALinkInTheLocksPlaceEndsTheRunAtOnce) {
  TempDir dir;
  testing::WriteFile(dir / "precious", "keep me\n");
  static const struct {
    const char* name;
    bool fifo;
    const char* why;
  } cases[] = {{"pipe", true, "its lock file is not a regular file"},
               {"link", false, "its lock file is a link"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".state");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo((path + ".lock").c_str(), 0600), 0);
    } else {
      fs::create_symlink(dir / "precious", path + ".lock");
    }
    SpecialPlatform platform(SystemPlatform());
    File lock;
    const ErrorCode error = LockRollbackState(platform, path, &lock);
    EXPECT_EQ(error, c.fifo ? platform.errors().invalidArgument : platform.errors().loop);
    EXPECT_EQ(platform.SleepCount(), 0);
    try {
      GuardAgainstRollback(platform, path, dir / "t", SignedTree{}, true);
      ADD_FAILURE() << "no exception";
    } catch (const CorvataException& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot lock the rollback state " + path + ": " + c.why + ". Nothing was aligned.");
    }
    EXPECT_EQ(testing::ReadFile(dir / "precious"), "keep me\n");
  }
}

// A stop asked while another run holds the state ends the wait, as every wait of the run.
TEST(RollbackStatePosixTest, AStopEndsTheWaitForTheState) {
  TempDir dir;
  const std::string path = dir / "corvata-rollback.state";
  File held;
  ASSERT_EQ(LockRollbackState(SystemPlatform(), path, &held), 0);
  SpecialPlatform platform(SystemPlatform());
  platform.stopAfterSleeps = 2;
  File lock;
  EXPECT_EQ(LockRollbackState(platform, path, &lock), platform.errors().interrupted);
  EXPECT_EQ(platform.SleepCount(), 2);
  try {
    GuardAgainstRollback(platform, path, dir / "t", SignedTree{}, true);
    ADD_FAILURE() << "no exception";
  } catch (const CorvataException& e) {
    EXPECT_EQ(std::string(e.what()), StopException().what());
  }
}

}  // namespace
}  // namespace corvata
