#include "base/parallel_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace corvata {
namespace {

TEST(ParallelForTest, EveryIndexOnceOnAnyNumberOfThreads) {
  for (unsigned threads : {0u, 1u, 3u, 8u}) {
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
      SCOPED_TRACE(::testing::Message() << threads << " threads, " << count << " items");
      std::vector<std::atomic<int>> calls(count);
      std::atomic<bool> workerInRange{true};
      ParallelFor(count, threads, [&](unsigned worker, std::size_t i) {
        ++calls[i];
        if (worker >= std::max(threads, 1u)) workerInRange = false;
      });
      for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(calls[i].load(), 1) << i;
      EXPECT_TRUE(workerInRange);
    }
  }
}

TEST(ParallelForTest, AnExceptionReachesTheCallerAfterAllThreadsEnded) {
  std::atomic<int> running{0};
  std::atomic<int> done{0};
  EXPECT_THROW(ParallelFor(1000, 4,
                           [&](unsigned, std::size_t i) {
                             ++running;
                             if (i == 10) throw std::runtime_error("stat failed");
                             ++done;
                             --running;
                           }),
               std::runtime_error);
  // Only the throwing call is still counted as running: every other one had returned.
  EXPECT_EQ(running.load(), 1);
  EXPECT_LT(done.load(), 1000);
}

}  // namespace
}  // namespace corvata
