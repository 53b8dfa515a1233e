#include "fingerprint/file_digest.h"

#include <optional>

#include "base/corvata_exception.h"
#include "base/parallel_for.h"
#include "fingerprint/crc32.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint.h"
#include "platform/file.h"

namespace corvata {
namespace {

// DigestOfFile through block.
ErrorCode DigestThrough(Platform& platform, const std::string& path, AlignedBuffer& block,
                        FileDigest* digest) {
  *digest = {};
  File file;
  if (ErrorCode error = File::OpenForReading(platform, path, &file)) return error;
  return DigestOpenFile(platform, file.get(), block, digest);
}

}  // namespace

ErrorCode DigestOpenFile(Platform& platform, Handle file, AlignedBuffer& block, FileDigest* digest,
                         DigestReading how) {
  FileHasher hasher;
  std::uint64_t offset = 0;
  // The running value is a finished CRC of the bytes so far, and 0 for none.
  std::uint32_t crc = 0;
  for (;;) {
    // A stop request ends a large file promptly too.
    if (how.hearsStop && platform.StopRequested()) throw StopException();
    std::size_t got = 0;
    if (ErrorCode error = platform.ReadAt(file, offset, block.data(), block.size(), &got)) {
      return error;
    }
    if (got == 0) break;
    hasher.Update(block.data(), got);
    if (how.crc) crc = Crc32(crc, block.data(), got);
    offset += got;
  }
  digest->hash = hasher.Finish();
  digest->size = offset;
  digest->crc = crc;
  return 0;
}

ErrorCode DigestOfFile(Platform& platform, const std::string& path, FileDigest* digest) {
  AlignedBuffer block(kFingerprintReadBlock);
  return DigestThrough(platform, path, block, digest);
}

std::vector<FileDigest> DigestOfEachFile(Platform& platform, const std::vector<std::string>& paths,
                                         std::vector<ErrorCode>* errors) {
  std::vector<FileDigest> digests(paths.size());
  errors->assign(paths.size(), 0);
  const unsigned threads = FingerprintThreads(platform, paths.size());
  std::vector<std::optional<AlignedBuffer>> blocks(threads);
  ParallelFor(paths.size(), threads, [&](unsigned worker, std::size_t i) {
    if (!blocks[worker]) blocks[worker].emplace(kFingerprintReadBlock);
    (*errors)[i] = DigestThrough(platform, paths[i], *blocks[worker], &digests[i]);
  });
  if (platform.StopRequested()) throw StopException();
  return digests;
}

}  // namespace corvata
