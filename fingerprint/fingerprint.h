// The fingerprint of a directory tree: the exclusive-or of the CRC-32 of every file listed under
// it whose path below the tree's directory does not contain "fgprint.txt". It depends only on the
// files' contents, and exists only for a tree that could be read in full.
//
// The fingerprint of a whole tree is computed on a few threads at once, so the Platform handed
// to ComputeFingerprint (and to what calls it, fingerprint_file.h) must accept file calls
// (OpenForReading, ReadAt, Close) from several threads at the same time. The system's platform
// does; a test double that keeps state must guard it.
#ifndef CORVATA_FINGERPRINT_FINGERPRINT_H_
#define CORVATA_FINGERPRINT_FINGERPRINT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/aligned_buffer.h"
#include "fingerprint/file_crc_map.h"
#include "platform/platform.h"

namespace corvata {

// Files are read in blocks of this many bytes, one buffer per thread.
inline constexpr std::size_t kFingerprintReadBlock = 128 * 1024;

// The name of the fingerprint file in a directory; any listed path holding it below the tree's
// directory is left out of a fingerprint.
inline constexpr char kFingerprintFileName[] = "fgprint.txt";

// The CRC-32 (ISO-HDLC) of the whole contents of the open file, read from its start in blocks
// (its position stays as it was), in *crc, which is always written. Returns 0, or the error of
// the read that failed, with *crc the CRC of the bytes before it. Throws StopException()
// (base/corvata_exception.h) when platform.StopRequested() before a block. Reads through block
// when given (its size is the block's), else through a kFingerprintReadBlock of its own.
ErrorCode OpenFileCrc32(Platform& platform, Handle file, std::uint32_t* crc,
                        AlignedBuffer* block = nullptr);

// OpenFileCrc32 of the file at path, with the same stop rule. Returns the error of the open
// (then *crc is 0) or OpenFileCrc32's.
ErrorCode FileCrc32(Platform& platform, const std::string& path, std::uint32_t* crc);

// True when the file at pathBelowRoot, its path below the root of a fingerprinted tree, counts in
// the tree's fingerprint: fingerprint files, and anything whose path holds that name, do not.
bool CountsInFingerprint(std::string_view pathBelowRoot);

// The fingerprint of the tree below dir (ListFiles with recursion, links followed) of the files
// that CountsInFingerprint takes by their path below dir; 0 for a tree without files. A tree that
// cannot be read in full has none: a directory that cannot be read (dir itself included, when it
// is missing) or a file that cannot be opened or read to its end throws
// CorvataException("Cannot read <path>: error code <n>."), with the full path and the system's
// error number. Memory use is bounded by a few read blocks, whatever the sizes of the files.
// Throws StopException() (base/corvata_exception.h) when a stop is requested
// (Platform::StopRequested) before it is done.
std::uint32_t ComputeFingerprint(Platform& platform, std::string dir);

struct TreeCrcs {
  std::uint32_t fingerprint = 0;
  // The files the fingerprint folds, each with its CRC, by its path as the listing gives it
  // (full, starting with FullPathName of the tree's directory).
  FileCrcMap files;
};

// ComputeFingerprint of dir, with the CRC of each file it folded kept: the same listing, threads,
// errors and stop rule.
TreeCrcs ComputeTreeCrcs(Platform& platform, std::string dir);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FINGERPRINT_H_
