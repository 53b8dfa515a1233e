// What one reading of a file gives: its size, its hash as a manifest lists it, and its CRC-32,
// the two taken in the one pass, so that no file is read twice for them.
#ifndef CORVATA_FINGERPRINT_FILE_DIGEST_H_
#define CORVATA_FINGERPRINT_FILE_DIGEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/aligned_buffer.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/manifest_entries.h"
#include "platform/platform.h"

namespace corvata {

struct FileDigest {
  FileHash hash{};
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  // True when hash and size are entry's.
  bool Matches(const ManifestRecord& entry) const {
    return size == entry.size && hash == entry.hash;
  }
};

// How DigestOpenFile reads.
struct DigestReading {
  bool crc = true;        // false: the CRC is not taken (it stays 0), for a file no CRC counts
  bool hearsStop = true;  // a stop request throws StopException() between blocks
};

// Reads the open file from its start to its end through block into *digest. Returns 0 or the
// error of the read that failed. A caller that must finish what it began (a journal's check)
// reads with hearsStop false.
ErrorCode DigestOpenFile(Platform& platform, Handle file, AlignedBuffer& block, FileDigest* digest,
                         DigestReading how = {});

// FileDigest of the file at path, read once from its start. Returns 0, or the error of the open
// or of the read that failed. A stop request throws StopException().
ErrorCode DigestOfFile(Platform& platform, const std::string& path, FileDigest* digest);

// DigestOfFile of every path, in the order of paths, on the fingerprint's threads; a file that
// cannot be read has its error in (*errors)[i], 0 for the others. A stop request throws.
std::vector<FileDigest> DigestOfEachFile(Platform& platform, const std::vector<std::string>& paths,
                                         std::vector<ErrorCode>* errors);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FILE_DIGEST_H_
