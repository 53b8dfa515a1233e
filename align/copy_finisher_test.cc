#include "align/copy_finisher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The real disk, whose syncs wait until the test lets them go, one at a time; counts what is
// synced while the test holds them.
class HeldSyncs : public ForwardingPlatform {
 public:
  HeldSyncs() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode SyncData(Handle h) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ > 0; });
    --released_;
    --waiting_;
    return real().SyncData(h);
  }
  void Release(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ += n;
    changed_.notify_all();
  }
  // Waits until n syncs are waiting.
  void AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int released_ = 0;
};

class CopyFinisherTest : public ::testing::Test {
 protected:
  PendingCopy Start(Platform& platform, int i, const std::string& contents) {
    const std::string src = dir / ("src/f" + std::to_string(i));
    WriteFile(src, contents);
    std::filesystem::create_directories(dir / "dst");
    PendingCopy pending;
    EXPECT_EQ(StartCopy(platform, src, dir / ("dst/f" + std::to_string(i)), &pending), 0);
    return pending;
  }
  TempDir dir;
};

TEST_F(CopyFinisherTest, CopiesFinishInOrderWithFailuresInTheirPlaceAndNothingIsLeftHalfDone) {
  WriteFile(dir / "dst/keep", "");
  HeldSyncs held;
  std::vector<CopyFinisher::Finished> finished;
  {
    CopyFinisher finisher(held);
    finisher.Add(0, Start(held, 0, "zero"));
    finisher.AddFailed(1, 13);
    finisher.Add(2, Start(held, 2, "two"));
    held.AwaitWaiting(1);
    // The first copy waits for its disk: nothing is finished yet, and nothing is in place.
    EXPECT_TRUE(finisher.TakeFinished().empty());
    EXPECT_FALSE(testing::PathExists(dir / "dst/f0"));
    held.Release(2);
    finished = finisher.Drain();
  }
  ASSERT_EQ(finished.size(), 3u);
  EXPECT_EQ(finished[0].index, 0u);
  EXPECT_EQ(finished[0].error, 0);
  EXPECT_EQ(finished[1].index, 1u);
  EXPECT_EQ(finished[1].error, 13);
  EXPECT_EQ(finished[2].index, 2u);
  EXPECT_EQ(finished[2].error, 0);
  EXPECT_EQ(ReadFile(dir / "dst/f0"), "zero");
  EXPECT_EQ(ReadFile(dir / "dst/f2"), "two");
  EXPECT_EQ(testing::FilesBelow(dir / "dst"), (std::vector<std::string>{"f0", "f2", "keep"}));
}

TEST_F(CopyFinisherTest, TheQueueIsBoundedByCountAndBytesAndTheEndFinishesWhatWaits) {
  HeldSyncs held;
  std::atomic<int> handedOver{0};
  {
    // One copy at a time: the second hand-over waits until the first is finished.
    CopyFinisher finisher(held, 1);
    finisher.Add(0, Start(held, 0, "a"));
    handedOver = 1;
    std::thread second([&] {
      finisher.Add(1, Start(held, 1, "b"));
      handedOver = 2;
    });
    held.AwaitWaiting(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(handedOver.load(), 1);
    held.Release(1);
    second.join();
    EXPECT_EQ(handedOver.load(), 2);
    held.Release(1);
    // The destructor finishes the second copy.
  }
  EXPECT_EQ(ReadFile(dir / "dst/f1"), "b");
  {
    // However many copies are allowed, bytes bound them too: one always fits.
    CopyFinisher finisher(held, 8, 1);
    finisher.Add(2, Start(held, 2, "cc"));
    std::thread next([&] { finisher.Add(3, Start(held, 3, "dd")); });
    held.AwaitWaiting(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(testing::PathExists(dir / "dst/f3"));
    held.Release(2);
    next.join();
    EXPECT_EQ(finisher.Drain().size(), 2u);
  }
  EXPECT_EQ(ReadFile(dir / "dst/f3"), "dd");
}

// A copy with an expected hash and size is read back before its rename: placed only when what it
// wrote is that, else abandoned with nothing left, on the finishing thread and in line alike.
TEST_F(CopyFinisherTest, ACopyWithExpectedContentIsPlacedOnlyWhenItWroteThat) {
  const ExpectedContent listed{HashBytes("listed"), 6};
  static const struct {
    const char* name;
    std::string written;
    std::optional<std::uint64_t> size;  // the expected size, when not the listed one
    bool differs;
  } cases[] = {
      {"the listed bytes", "listed", std::nullopt, false},
      {"other bytes of the same size", "LISTED", std::nullopt, true},
      {"the listed bytes, another size expected", "listed", 7, true},
      {"more bytes", "listed!", std::nullopt, true},
  };
  for (bool inBackground : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (inBackground ? ", in the background" : ", in line"));
      std::filesystem::remove_all(dir / "dst");
      WriteFile(dir / "dst/f0", "old");
      ExpectedContent expected = listed;
      if (c.size) expected.size = *c.size;
      std::vector<CopyFinisher::Finished> finished;
      {
        CopyFinisher finisher(SystemPlatform(), 2, CopyFinisher::kDefaultBytes, inBackground);
        finisher.Add(0, Start(SystemPlatform(), 0, c.written), expected);
        finisher.Add(1, Start(SystemPlatform(), 1, "unchecked"));
        finished = finisher.Drain();
      }
      ASSERT_EQ(finished.size(), 2u);
      EXPECT_EQ(finished[0].error, 0);
      EXPECT_EQ(finished[0].differs, c.differs);
      EXPECT_FALSE(finished[1].differs);
      EXPECT_EQ(ReadFile(dir / "dst/f0"), c.differs ? "old" : "listed");
      EXPECT_EQ(ReadFile(dir / "dst/f1"), "unchecked");
      EXPECT_EQ(testing::FilesBelow(dir / "dst"), (std::vector<std::string>{"f0", "f1"}));
    }
  }
}

// Copies with a listed hash are hashed from the moment they are handed over, side by side: the
// second is read back while the first still waits for its disk, and neither is placed before
// its turn.
TEST_F(CopyFinisherTest, HashesRunWhileEarlierCopiesWaitForTheirDisk) {
  class CountedReads : public HeldSyncs {
   public:
    ErrorCode ReadAt(Handle h, std::uint64_t offset, void* buffer, std::size_t size,
                     std::size_t* got) override {
      ++reads;
      return HeldSyncs::ReadAt(h, offset, buffer, size, got);
    }
    std::atomic<int> reads{0};
  } held;
  {
    CopyFinisher finisher(held, CopyFinisher::kDefaultHashedCopies);
    finisher.Add(0, Start(held, 0, "zero"), ExpectedContent{HashBytes("zero"), 4});
    held.AwaitWaiting(1);  // the first is hashed and waits for its disk
    PendingCopy second = Start(held, 1, "one");
    const int before = held.reads.load();
    finisher.Add(1, std::move(second), ExpectedContent{HashBytes("one"), 3});
    // Each read-back reads its data, then finds its end: two reads.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (held.reads.load() < before + 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(held.reads.load(), before + 2);
    EXPECT_FALSE(testing::PathExists(dir / "dst/f0"));
    EXPECT_FALSE(testing::PathExists(dir / "dst/f1"));
    held.Release(2);
    const std::vector<CopyFinisher::Finished> finished = finisher.Drain();
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_FALSE(finished[0].differs);
    EXPECT_FALSE(finished[1].differs);
  }
  EXPECT_EQ(ReadFile(dir / "dst/f0"), "zero");
  EXPECT_EQ(ReadFile(dir / "dst/f1"), "one");
}

}  // namespace
}  // namespace corvata
