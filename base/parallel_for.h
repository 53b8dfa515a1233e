// Running one step for every item of a list on a few threads: for the per-file work of a large
// tree (the CRC of each file, is each target the same), which waits on the file system.
#ifndef CORVATA_BASE_PARALLEL_FOR_H_
#define CORVATA_BASE_PARALLEL_FOR_H_

#include <cstddef>
#include <functional>

namespace corvata {

// Calls body(worker, i) once for every i below count, on up to threads threads (the caller's
// among them; 0 counts as 1), each taking the next index not yet taken, so that a few large
// items do not leave the others idle. worker, below threads, names the thread making the call:
// what one worker keeps (a buffer, a running value) is touched by no other. Returns when every
// call has returned. An exception thrown by a call ends the others early and reaches the caller
// after all threads have ended. Without a thread to be had, the ones started and the caller's
// still take every item. body must be safe to call from several threads at once.
void ParallelFor(std::size_t count, unsigned threads,
                 const std::function<void(unsigned worker, std::size_t index)>& body);

// Per-file work over a large tree goes this many files at a time: what each file needs while it
// is worked on (its path as a string, how it stands, its digest) is then held for a batch, not
// for the whole tree, and a batch still keeps every thread busy.
inline constexpr std::size_t kFilesABatch = 4096;

// Calls body(start, count) for the consecutive ranges of at most kFilesABatch of total items,
// in order.
void ForEachBatch(std::size_t total,
                  const std::function<void(std::size_t start, std::size_t count)>& body);

}  // namespace corvata

#endif  // CORVATA_BASE_PARALLEL_FOR_H_
