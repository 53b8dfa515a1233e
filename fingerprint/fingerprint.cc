#include "fingerprint/fingerprint.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/corvata_exception.h"
#include "fingerprint/crc32.h"
#include "fingerprint/file_crc_pool.h"
#include "base/parallel_for.h"
#include "fs/list_files.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

// One read block, on a page boundary like the page cache it is copied from: a buffer a few bytes
// off the boundary (where a large allocation otherwise lands) makes the kernel's copy several
// times slower on some processors. Uninitialised, since every byte used is first read into it.
class ReadBuffer {
 public:
  static constexpr std::align_val_t kAlignment{4096};

  ReadBuffer()
      : data_(static_cast<unsigned char*>(::operator new(kFingerprintReadBlock, kAlignment))) {}
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer() { ::operator delete(data_, kAlignment); }
  unsigned char* data() { return data_; }

 private:
  unsigned char* data_;
};

ErrorCode FileCrc32Into(Platform& platform, const std::string& path, ReadBuffer& buffer,
                        std::uint32_t* crc) {
  *crc = 0;
  Handle file = kNoHandle;
  ErrorCode error = platform.OpenForReading(path, &file);
  if (error != 0) return error;
  // The running value is a finished CRC of the bytes so far, and 0 for none.
  std::uint32_t value = 0;
  for (;;) {
    // A stop request ends a large file promptly too; the caller learns of it by the flag.
    if (platform.StopRequested()) break;
    std::size_t got = 0;
    error = platform.Read(file, buffer.data(), kFingerprintReadBlock, &got);
    if (error != 0 || got == 0) break;
    value = Crc32(value, buffer.data(), got);
  }
  platform.Close(file);
  *crc = value;
  return error;
}

// A fingerprint that left out what it could not read would vouch for a tree nobody read.
[[noreturn]] void ThrowCannotRead(const std::string& path, ErrorCode error) {
  throw CorvataException("Cannot read " + path + ": error code " + std::to_string(error) + ".");
}

}  // namespace

ErrorCode OpenFileCrc32(Platform& platform, Handle file, std::uint32_t* crc) {
  ReadBuffer buffer;
  std::uint32_t value = 0;
  for (std::uint64_t offset = 0;;) {
    if (platform.StopRequested()) throw StopException();
    std::size_t got = 0;
    if (ErrorCode error =
            platform.ReadAt(file, offset, buffer.data(), kFingerprintReadBlock, &got)) {
      return error;
    }
    if (got == 0) break;
    value = Crc32(value, buffer.data(), got);
    offset += got;
  }
  *crc = value;
  return 0;
}

bool CountsInFingerprint(std::string_view pathBelowRoot) {
  return pathBelowRoot.find(kFingerprintFileName) == std::string_view::npos;
}

ErrorCode FileCrc32(Platform& platform, const std::string& path, std::uint32_t* crc) {
  ReadBuffer buffer;
  return FileCrc32Into(platform, path, buffer, crc);
}

unsigned FingerprintThreads(Platform& platform, std::size_t fileCount) {
  // A process held to fewer processors than the machine has (taskset, a container) would only
  // crowd them with more threads.
  std::size_t threads = std::max(1u, platform.UsableProcessors());
  threads = std::min<std::size_t>({threads, kMaxFingerprintThreads, fileCount});
  return static_cast<unsigned>(std::max<std::size_t>(threads, 1));
}

std::uint32_t XorOfFileCrcs(Platform& platform, const std::vector<std::string>& paths,
                            unsigned threads) {
  threads = std::clamp(threads, 1u, kMaxFingerprintThreads);
  // Each worker folds the files it takes into a value of its own, with one read block of its own
  // made when it starts, so at most one block per thread is ever in memory. The file calls run
  // on several threads at once: the platform allows that (see fingerprint.h); the system's one
  // is plain system calls on descriptors of their own.
  std::vector<std::uint32_t> results(threads, 0);
  std::vector<std::unique_ptr<ReadBuffer>> buffers(threads);
  ParallelFor(paths.size(), threads, [&](unsigned worker, std::size_t i) {
    // A fingerprint cut short is no fingerprint: a stop ends the whole computation.
    if (platform.StopRequested()) throw StopException();
    if (!buffers[worker]) buffers[worker] = std::make_unique<ReadBuffer>();
    std::uint32_t crc = 0;
    if (ErrorCode error = FileCrc32Into(platform, paths[i], *buffers[worker], &crc)) {
      ThrowCannotRead(paths[i], error);
    }
    results[worker] ^= crc;
  });
  // A stop during the last files of each worker left their values incomplete.
  if (platform.StopRequested()) throw StopException();
  std::uint32_t fingerprint = 0;
  for (std::uint32_t result : results) fingerprint ^= result;
  return fingerprint;
}

std::uint32_t ComputeFingerprint(Platform& platform, std::string dir) {
  const std::string root = FullPathName(platform, dir);
  std::vector<std::string> files;
  std::vector<ListingFailure> failures = ListFiles(platform, std::move(dir), files, true);
  if (!failures.empty()) ThrowCannotRead(failures.front().path, failures.front().error);
  // Only the part below the root: the root's own text is the caller's naming, not part of the
  // tree, and a share called "x-fgprint.txt" must not leave every file out.
  std::erase_if(files, [&](const std::string& path) {
    return !CountsInFingerprint(std::string_view(path).substr(std::min(root.size(), path.size())));
  });
  return XorOfFileCrcs(platform, files, FingerprintThreads(platform, files.size()));
}

}  // namespace corvata
