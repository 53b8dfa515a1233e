// Running one step for every item of a list on a few threads: for the per-file questions of a
// large tree (is the target the same?), which each wait on the file system.
#ifndef CORVATA_ALIGN_PARALLEL_FOR_H_
#define CORVATA_ALIGN_PARALLEL_FOR_H_

#include <cstddef>
#include <functional>

namespace corvata {

// Calls body(i) once for every i below count, on up to threads threads (the caller's among
// them; 0 counts as 1), each taking the next index not yet taken. Returns when every call has
// returned. An exception thrown by a call ends the others early and reaches the caller after
// all threads have ended. body must be safe to call from several threads at once.
void ParallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body);

}  // namespace corvata

#endif  // CORVATA_ALIGN_PARALLEL_FOR_H_
