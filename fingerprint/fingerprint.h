// The fingerprint of a directory tree: the exclusive-or of the CRC-32 of every file listed under
// it whose path does not contain "fgprint.txt". It depends only on the files' contents.
#ifndef CORVATA_FINGERPRINT_FINGERPRINT_H_
#define CORVATA_FINGERPRINT_FINGERPRINT_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace corvata {

// The CRC-32 (ISO-HDLC) of the file at path, in *crc; 0 for a file that cannot be opened.
// Returns the error of the open (0 when the file was opened).
ErrorCode FileCrc32(Platform& platform, const std::string& path, std::uint32_t* crc);

std::uint32_t ComputeFingerprint(Platform& platform, std::string dir);

// The number on a fingerprint file's first line, modulo 2^32 (so -1 reads as 4294967295).
std::uint32_t ParseFingerprintNumber(const std::string& line);

// Writes the fingerprint of sourceDir into targetDir's "fgprint.txt". Returns the error that
// kept the file from being written, 0 on success.
ErrorCode WriteFingerprintFile(Platform& platform, const std::string& sourceDir,
                               const std::string& targetDir);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FINGERPRINT_H_
