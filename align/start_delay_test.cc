#include "align/start_delay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/corvata_exception.h"
#include "testing/special_platform.h"
#include "tests/recording_progress.h"

namespace corvata {
namespace {

// Notes each Sleep in the progress's list of calls, so that their order with the turns shows;
// stops once stopAfterSleeps sleeps were taken (-1: never).
class SteppingPlatform : public SpecialPlatform {
 public:
  SteppingPlatform() {
    Before("Sleep", [this](const std::string& pause) {
      calls->push_back("sleep " + pause);
      ++sleeps;
      slept += std::chrono::milliseconds(std::stoll(pause));
    });
  }
  std::vector<std::string>* calls = nullptr;
  int sleeps = 0;
  std::chrono::milliseconds slept{0};
};

TEST(StartDelayTest, TheWaitIsTakenInShortStepsEachFollowedByATurnForTheUserInterface) {
  static const struct {
    long long delayMs;
    std::vector<std::string> calls;
  } cases[] = {
      {0, {}},
      {1, {"sleep 1", "pump"}},
      {100, {"sleep 100", "pump"}},
      {250, {"sleep 100", "pump", "sleep 100", "pump", "sleep 50", "pump"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delayMs);
    SteppingPlatform platform;
    testing::RecordingProgress progress(platform);
    platform.calls = &progress.calls;
    WaitBeforeStart(platform, progress, std::chrono::milliseconds(c.delayMs));
    EXPECT_EQ(progress.calls, c.calls);
    EXPECT_EQ(platform.slept.count(), c.delayMs);
  }
  // An hour: every step short, the total exact.
  SteppingPlatform platform;
  testing::RecordingProgress progress(platform);
  std::vector<std::string> calls;
  platform.calls = &calls;
  WaitBeforeStart(platform, progress, std::chrono::hours(1));
  EXPECT_EQ(platform.slept, std::chrono::hours(1));
  EXPECT_EQ(platform.sleeps, 36'000);
  EXPECT_EQ(progress.pumps, 36'000);
}

// A front end that reports a stop once it has had stopAfterPumps turns (-1: never), as a
// window closed between two of them does.
class StoppingProgress : public testing::RecordingProgress {
 public:
  using RecordingProgress::RecordingProgress;
  bool StopRequested() override { return stopAfterPumps >= 0 && pumps >= stopAfterPumps; }
  int stopAfterPumps = -1;
};

// The front end's stop (a window closed) and the system's (a signal) end the wait alike, at the
// step where they come; one made before the wait ends it before the first Sleep.
TEST(StartDelayTest, AStopRequestEndsTheWaitAtOnce) {
  for (int stopAfter : {0, 1, 5}) {
    for (bool fromFrontEnd : {false, true}) {
      SCOPED_TRACE(::testing::Message() << stopAfter << (fromFrontEnd ? " front end" : " system"));
      SteppingPlatform platform;
      std::vector<std::string> calls;
      platform.calls = &calls;
      SteppingPlatform neverStops;
      StoppingProgress progress(neverStops);
      (fromFrontEnd ? progress.stopAfterPumps : platform.stopAfterSleeps) = stopAfter;
      bool interrupted = false;
      try {
        WaitBeforeStart(platform, progress, std::chrono::seconds(60));
      } catch (const CorvataException& e) {
        interrupted = e.GetMessageText() == kInterrupted;
      }
      EXPECT_TRUE(interrupted);
      EXPECT_EQ(platform.sleeps, stopAfter);
      EXPECT_EQ(platform.slept.count(), stopAfter * 100);
    }
  }
}

}  // namespace
}  // namespace corvata
