// The fingerprint file "fgprint.txt": its number, its writing, and the verdict on a tree checked
// against it.
#ifndef CORVATA_FINGERPRINT_FINGERPRINT_FILE_H_
#define CORVATA_FINGERPRINT_FINGERPRINT_FILE_H_

#include <cstdint>
#include <string>

#include "fingerprint/fingerprint.h"
#include "fs/durable_file.h"
#include "platform/platform.h"

namespace corvata {

// dir's "fgprint.txt", joined with the system's separator.
std::string FingerprintFilePath(const std::string& dir);

// The number on a fingerprint file's first line, modulo 2^32 (so -1 reads as 4294967295): white
// space skipped, an optional sign, then the digits up to the first other character; no digits
// give 0. Every number the writer stores reads back unchanged.
std::uint32_t ParseFingerprintNumber(const std::string& line);

// Writes the fingerprint of sourceDir into targetDir's "fgprint.txt": decimal digits, no line
// end. The fingerprint is computed before the file is written, so a target inside the source
// never counts itself. Returns 0 on success, otherwise the error that kept the file from being
// written: then an existing "fgprint.txt" is left as it was (it is replaced in one step, never
// emptied first) and no temporary file is left behind. A read-only existing "fgprint.txt" is
// refused with accessDenied, as the owner's write bit says, whoever runs the program. A source
// that cannot be read in full throws ComputeFingerprint's CorvataException, and a stop request
// StopException(), both before anything is written.
ErrorCode WriteFingerprintFile(Platform& platform, const std::string& sourceDir,
                               const std::string& targetDir);

// WriteFingerprintFile without the writing: computes the fingerprint (and throws as it does),
// then returns the error that writing into targetDir would meet when it is no directory (the
// system's notFound or notDirectory), isDirectory when "fgprint.txt" is a directory,
// accessDenied when it is read-only, else 0. Nothing is changed.
ErrorCode FingerprintFileRefusal(Platform& platform, const std::string& sourceDir,
                                 const std::string& targetDir);

// How "fgprint.txt" and its manifest are replaced (fs/durable_file.h): through a scratch file
// in its directory whose name holds "fgprint.txt", so that a leftover never enters a
// fingerprint; an old file's permissions kept, a read-only one refused with accessDenied.
DurableWriting FingerprintFileWriting();

// What a tree's own "fgprint.txt" says of the tree.
enum class FingerprintVerdict {
  kNoFile,      // dir holds no entry of that name
  kCannotOpen,  // there is one, but it cannot be opened (a directory of that name included)
  kMatch,       // the number on its first line is the fingerprint of dir
  kMismatch,    // it is not
};

// Checks the tree below dir against dir's "fgprint.txt"; on kMatch, *fingerprint and *files
// (when given) receive the fingerprint that was checked and the CRC of each file it folds. A file
// that opens but cannot be read is no verdict: that throws CorvataException ("Error reading <path>:
// <description>"), since going on unchecked would pass a tree nobody verified; so does a tree that
// cannot be read in full (ComputeFingerprint's "Cannot read <path>: error code <n>."). A stop
// request throws StopException().
FingerprintVerdict CheckFingerprint(Platform& platform, const std::string& dir,
                                    std::uint32_t* fingerprint = nullptr,
                                    FileCrcMap* files = nullptr);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FINGERPRINT_FILE_H_
