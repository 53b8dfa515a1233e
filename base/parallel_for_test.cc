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

// The batches cover every item once, in order, none larger than a batch: none, fewer than a
// batch, exactly one, one more, several.
TEST(ForEachBatchTest, CoversEveryItemOnceInOrder) {
  for (const std::size_t total : {std::size_t{0}, std::size_t{1}, kFilesABatch - 1, kFilesABatch,
                                  kFilesABatch + 1, 3 * kFilesABatch + 17}) {
    SCOPED_TRACE(total);
    std::size_t next = 0;
    std::size_t calls = 0;
    ForEachBatch(total, [&](std::size_t start, std::size_t count) {
      EXPECT_EQ(start, next);
      EXPECT_GT(count, 0u);
      EXPECT_LE(count, kFilesABatch);
      next = start + count;
      ++calls;
    });
    EXPECT_EQ(next, total);
    EXPECT_EQ(calls, (total + kFilesABatch - 1) / kFilesABatch);
  }
}

}  // namespace
}  // namespace corvata
