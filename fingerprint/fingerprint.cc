#include "fingerprint/fingerprint.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "base/corvata_exception.h"
#include "base/parallel_for.h"
#include "fingerprint/crc32.h"
#include "fingerprint/file_crc_pool.h"
#include "fs/list_files.h"
#include "fs/path_list.h"
#include "fs/path_text.h"
#include "platform/file.h"

namespace corvata {

ErrorCode OpenFileCrc32(Platform& platform, Handle file, std::uint32_t* crc, AlignedBuffer* block) {
  std::optional<AlignedBuffer> own;
  if (block == nullptr) block = &own.emplace(kFingerprintReadBlock);
  // The running value is a finished CRC of the bytes so far, and 0 for none.
  *crc = 0;
  for (std::uint64_t offset = 0;;) {
    // A stop request ends a large file promptly too.
    if (platform.StopRequested()) throw StopException();
    std::size_t got = 0;
    if (ErrorCode error = platform.ReadAt(file, offset, block->data(), block->size(), &got)) {
      return error;
    }
    if (got == 0) return 0;
    *crc = Crc32(*crc, block->data(), got);
    offset += got;
  }
}

ErrorCode FileCrc32(Platform& platform, const std::string& path, std::uint32_t* crc) {
  *crc = 0;
  File file;
  if (ErrorCode error = File::OpenForReading(platform, path, &file)) return error;
  return OpenFileCrc32(platform, file.get(), crc);
}

bool CountsInFingerprint(std::string_view pathBelowRoot) {
  return pathBelowRoot.find(kFingerprintFileName) == std::string_view::npos;
}

std::uint32_t ComputeFingerprint(Platform& platform, std::string dir) {
  return ComputeTreeCrcs(platform, std::move(dir)).fingerprint;
}

TreeCrcs ComputeTreeCrcs(Platform& platform, std::string dir) {
  const std::string root = FullPathName(platform, dir);
  PathList files(root);
  // Only the part below the root: the root's own text is the caller's naming, not part of the
  // tree, and a share called "x-fgprint.txt" must not leave every file out.
  const ListedFile listed = [&](std::string&& path) {
    if (CountsInFingerprint(std::string_view(path).substr(std::min(root.size(), path.size())))) {
      files.push_back(path);
    }
  };
  std::vector<ListingFailure> failures = ListFiles(platform, std::move(dir), listed, true);
  if (!failures.empty()) ThrowCannotRead(failures.front().path, failures.front().error);
  // A batch of full paths at a time: the whole tree's would cost a string each.
  const unsigned threads = FingerprintThreads(platform, files.size());
  std::vector<std::uint32_t> crcs;
  crcs.reserve(files.size());
  TreeCrcs tree;
  ForEachBatch(files.size(), [&](std::size_t start, std::size_t count) {
    std::vector<std::string> batch;
    for (std::size_t i = start; i < start + count; ++i) batch.push_back(files[i]);
    for (const std::uint32_t crc : CrcOfEachFile(platform, batch, threads)) {
      tree.fingerprint ^= crc;
      crcs.push_back(crc);
    }
  });
  tree.files = FileCrcMap(std::move(files), std::move(crcs));
  return tree;
}

}  // namespace corvata
