#include "base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace corvata {

void ForEachBatch(std::size_t total,
                  const std::function<void(std::size_t start, std::size_t count)>& body) {
  for (std::size_t start = 0; start < total; start += kFilesABatch) {
    body(start, std::min(kFilesABatch, total - start));
  }
}

void ParallelFor(std::size_t count, unsigned threads,
                 const std::function<void(unsigned worker, std::size_t index)>& body) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto work = [&](unsigned worker) {
    try {
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
        body(worker, i);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
      // The others need not finish a list whose result is lost.
      next.store(count, std::memory_order_relaxed);
    }
  };
  const std::size_t wanted =
      std::min<std::size_t>(std::max(threads, 1u), std::max<std::size_t>(count, 1));
  std::vector<std::thread> pool;
  pool.reserve(wanted - 1);
  try {
    for (unsigned worker = 1; worker < wanted; ++worker) pool.emplace_back(work, worker);
  } catch (const std::system_error&) {
    // No thread to be had: the ones started, and this one, still take every item.
  }
  work(0);
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace corvata
