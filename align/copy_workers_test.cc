#include "align/copy_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "testing/special_platform.h"

namespace corvata {
namespace {

using std::chrono::milliseconds;

class Processors : public SpecialPlatform {
 public:
  explicit Processors(unsigned count) { processors = count; }
};

TEST(CopyWorkersTest, AsManyWorkersAsUsableProcessorsAndNoMoreThanEight) {
  struct Case {
    unsigned processors;
    unsigned workers;
  };
  for (const Case& c :
       {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{7, 7}, Case{8, 8}, Case{9, 8}, Case{64, 8}}) {
    Processors platform(c.processors);
    EXPECT_EQ(CopyWorkers::WorkerCount(platform), c.workers) << c.processors << " processors";
    CopyWorkers pool(CopyWorkers::WorkerCount(platform));
    EXPECT_EQ(pool.workers(), c.workers) << c.processors << " processors";
  }
}

// Jobs that each wait for all the others to have started can only end when the workers run
// side by side; the waits give up after a long while so that a broken pool fails, not hangs.
TEST(CopyWorkersTest, TheWorkersRunJobsSideBySide) {
  constexpr unsigned kWorkers = 4;
  CopyWorkers pool(kWorkers);
  std::mutex mutex;
  std::condition_variable started;
  unsigned running = 0;
  std::atomic<unsigned> metAll{0};
  for (std::size_t i = 0; i < kWorkers; ++i) {
    pool.Submit(i, [&] {
      std::unique_lock<std::mutex> lock(mutex);
      ++running;
      started.notify_all();
      if (started.wait_for(lock, std::chrono::seconds(30), [&] { return running == kWorkers; })) {
        ++metAll;
      }
    });
  }
  std::vector<CopyWorkers::Done> done = pool.Drain();
  EXPECT_EQ(metAll.load(), kWorkers);
  EXPECT_EQ(done.size(), kWorkers);
  EXPECT_EQ(pool.InFlight(), 0u);
}

// Each job handed over comes back once, whichever way it ended, and what it threw with it; what
// a job wrote is there for the caller once its index is back.
TEST(CopyWorkersTest, EveryJobComesBackOnceWithWhatItThrew) {
  for (unsigned workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    CopyWorkers pool(workers);
    constexpr std::size_t kJobs = 200;
    std::vector<std::size_t> written(kJobs, 0);
    std::multiset<std::size_t> back;
    std::set<std::size_t> threw;
    for (std::size_t i = 0; i < kJobs; ++i) {
      while (!pool.HasRoom()) {
        for (const CopyWorkers::Done& done : pool.TakeDone(milliseconds(100))) {
          back.insert(done.index);
          if (done.thrown) threw.insert(done.index);
          EXPECT_EQ(written[done.index], done.index * 3 + 1);
        }
      }
      EXPECT_LE(pool.InFlight(), 2u * workers);
      pool.Submit(i, [i, &written] {
        written[i] = i * 3 + 1;
        if (i % 7 == 0) throw std::runtime_error("job failed");
      });
    }
    for (const CopyWorkers::Done& done : pool.Drain()) {
      back.insert(done.index);
      if (done.thrown) threw.insert(done.index);
      EXPECT_EQ(written[done.index], done.index * 3 + 1);
    }
    ASSERT_EQ(back.size(), kJobs);
    for (std::size_t i = 0; i < kJobs; ++i) {
      EXPECT_EQ(back.count(i), 1u) << i;
      EXPECT_EQ(threw.count(i), i % 7 == 0 ? 1u : 0u) << i;
    }
    EXPECT_TRUE(pool.TakeDone(milliseconds(0)).empty());
  }
}

// The end of the pool lets what was handed over run to its end.
TEST(CopyWorkersTest, ThePoolsEndWaitsForEveryJobHandedOver) {
  std::atomic<int> ran{0};
  {
    CopyWorkers pool(2);
    for (std::size_t i = 0; i < 20; ++i) pool.Submit(i, [&ran] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
}  // namespace corvata
