// The fingerprint of a directory tree: the exclusive-or of the CRC-32 of every file listed under
// it whose path does not contain "fgprint.txt". It depends only on the files' contents.
//
// The fingerprint of a whole tree is computed on a few threads at once, so the Platform handed
// to ComputeFingerprint, WriteFingerprintFile and AlignmentJob::VerifyFingerprint must accept
// file calls (OpenForReading, Read, Close) from several threads at the same time. The system's
// platform does; a test double that keeps state must guard it.
//
// AlignmentJob::VerifyFingerprint (align/alignment_job.h) is defined here too: true when the job
// does not check, when its source has no "fgprint.txt" (logged "Fingerprint file not found"), or
// when that file cannot be opened (logged "Error opening <path> file."; a directory of that name
// included); otherwise true exactly when the number on the file's first line equals the
// fingerprint of sourceDir. With checkFingerprint false it touches nothing. A read error on the
// opened fingerprint file throws CorvataException ("Error reading <path>: <description>"): the
// run catches it and aborts before anything is transferred.
#ifndef CORVATA_FINGERPRINT_FINGERPRINT_H_
#define CORVATA_FINGERPRINT_FINGERPRINT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace corvata {

// Files are read in blocks of this many bytes, one buffer per thread.
inline constexpr std::size_t kFingerprintReadBlock = 128 * 1024;

// The name of the fingerprint file in a directory; any listed path containing it is left out of
// a fingerprint.
inline constexpr char kFingerprintFileName[] = "fgprint.txt";

// The CRC-32 (ISO-HDLC) of the file at path, in *crc; 0 for a file that cannot be opened.
// Returns the error of the open (0 when the file was opened). A read error part-way leaves the
// CRC of the bytes read before it, and still returns 0. *crc is always written.
ErrorCode FileCrc32(Platform& platform, const std::string& path, std::uint32_t* crc);

// The fingerprint of the tree below dir (ListFiles with recursion); 0 for a tree without files.
// Files that cannot be opened count as empty ones. Memory use is bounded by a few read blocks,
// whatever the sizes of the files. Throws CorvataException("Interrupted.") when a stop is
// requested (Platform::StopRequested) before it is done.
std::uint32_t ComputeFingerprint(Platform& platform, std::string dir);

// The number on a fingerprint file's first line, modulo 2^32 (so -1 reads as 4294967295): white
// space skipped, an optional sign, then the digits up to the first other character; no digits
// give 0. Every number the writer stores reads back unchanged.
std::uint32_t ParseFingerprintNumber(const std::string& line);

// Writes the fingerprint of sourceDir into targetDir's "fgprint.txt": decimal digits, no line
// end. The fingerprint is computed before the file is written, so a target inside the source
// never counts itself. Returns 0 on success, otherwise the error that kept the file from being
// written: then an existing "fgprint.txt" is left as it was (it is replaced in one step, never
// emptied first) and no temporary file is left behind. A read-only existing "fgprint.txt" is
// refused with accessDenied, as the owner's write bit says, whoever runs the program.
ErrorCode WriteFingerprintFile(Platform& platform, const std::string& sourceDir,
                               const std::string& targetDir);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FINGERPRINT_H_
