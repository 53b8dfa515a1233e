// The part of the tree fingerprint below the listing: the CRC-32 of many files, each kept or all
// folded by exclusive-or, on a bounded number of threads, each taking the next file not yet taken. Kept apart so that tests and benchmarks
// can pick the number of threads.
#ifndef CORVATA_FINGERPRINT_FILE_CRC_POOL_H_
#define CORVATA_FINGERPRINT_FILE_CRC_POOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace corvata {

// The most threads a fingerprint ever uses, each holding one read block and one open file: the
// processors the process may run on decide below it. A ceiling keeps a machine of hundreds of
// processors from a pool that memory and the disk's queue would not repay.
inline constexpr unsigned kMaxFingerprintThreads = 64;

// How many threads ComputeFingerprint uses for fileCount files: at least 1, at most
// kMaxFingerprintThreads, the processors this process may run on (platform.UsableProcessors())
// and fileCount.
unsigned FingerprintThreads(Platform& platform, std::size_t fileCount);

// The exclusive-or of FileCrc32 of every path, each file read once, on threads threads (1 runs on
// the caller's thread only; 0 counts as 1). Every path is hashed, whatever its name. The result
// does not depend on the number of threads. A file that cannot be opened or read to its end
// throws as ThrowCannotRead; a stop request throws StopException(). An exception thrown on any
// thread reaches the caller after all threads have ended.
std::uint32_t XorOfFileCrcs(Platform& platform, const std::vector<std::string>& paths,
                            unsigned threads);

// FileCrc32 of every path, in the order of paths, read as XorOfFileCrcs reads them. Without
// errors, a file that cannot be opened or read throws as there; with errors, it does not: its
// error goes to (*errors)[i], which is 0 for each file read to its end. A stop request throws.
std::vector<std::uint32_t> CrcOfEachFile(Platform& platform, const std::vector<std::string>& paths,
                                         unsigned threads,
                                         std::vector<ErrorCode>* errors = nullptr);

// Throws CorvataException("Cannot read <path>", n), whose message is "Cannot read <path>: error
// code <n>.": a fingerprint that left out what it could not read would vouch for a tree nobody
// read.
[[noreturn]] void ThrowCannotRead(const std::string& path, ErrorCode error);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FILE_CRC_POOL_H_
