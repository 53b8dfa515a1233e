#include "fingerprint/file_crc_pool.h"

#include <algorithm>
#include <optional>

#include "base/aligned_buffer.h"
#include "base/corvata_exception.h"
#include "base/parallel_for.h"
#include "fingerprint/fingerprint.h"
#include "platform/file.h"

namespace corvata {

void ThrowCannotRead(const std::string& path, ErrorCode error) {
  throw CorvataException("Cannot read " + path + ": error code " + std::to_string(error) + ".");
}

unsigned FingerprintThreads(Platform& platform, std::size_t fileCount) {
  // A process held to fewer processors than the machine has (taskset, a container) would only
  // crowd them with more threads.
  std::size_t threads = std::max(1u, platform.UsableProcessors());
  threads = std::min<std::size_t>({threads, kMaxFingerprintThreads, fileCount});
  return static_cast<unsigned>(std::max<std::size_t>(threads, 1));
}

std::vector<std::uint32_t> CrcOfEachFile(Platform& platform, const std::vector<std::string>& paths,
                                         unsigned threads, std::vector<ErrorCode>* errors) {
  threads = std::clamp(threads, 1u, kMaxFingerprintThreads);
  // Each worker reads the files it takes with one read block of its own, made when it starts, so
  // at most one block per thread is ever in memory; each file's result has a slot of its own.
  // The file calls run on several threads at once: the platform allows that (see
  // fingerprint.h); the system's one is plain system calls on descriptors of their own.
  std::vector<std::uint32_t> crcs(paths.size(), 0);
  if (errors != nullptr) errors->assign(paths.size(), 0);
  std::vector<std::optional<AlignedBuffer>> blocks(threads);
  ParallelFor(paths.size(), threads, [&](unsigned worker, std::size_t i) {
    // A fingerprint cut short is no fingerprint: a stop ends the whole computation, here before
    // a file is opened and in OpenFileCrc32 before each block.
    if (platform.StopRequested()) throw StopException();
    if (!blocks[worker]) blocks[worker].emplace(kFingerprintReadBlock);
    File file;
    ErrorCode error = File::OpenForReading(platform, paths[i], &file);
    if (error == 0) error = OpenFileCrc32(platform, file.get(), &crcs[i], &*blocks[worker]);
    if (error == 0) return;
    crcs[i] = 0;
    if (errors == nullptr) ThrowCannotRead(paths[i], error);
    (*errors)[i] = error;
  });
  // Even with no file to read (an empty tree) a stop ends the computation.
  if (platform.StopRequested()) throw StopException();
  return crcs;
}

std::uint32_t XorOfFileCrcs(Platform& platform, const std::vector<std::string>& paths,
                            unsigned threads) {
  std::uint32_t fingerprint = 0;
  for (std::uint32_t crc : CrcOfEachFile(platform, paths, threads)) fingerprint ^= crc;
  return fingerprint;
}

}  // namespace corvata
