// Putting one file in the place of another, the way the transfer needs it: a target is at every
// moment either its old self or the complete new file, never a mixture.
#ifndef CORVATA_ALIGN_REPLACE_FILE_H_
#define CORVATA_ALIGN_REPLACE_FILE_H_

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace corvata {

// Replaces dst by a copy of src: its contents, its permission bits without set-user-id and
// set-group-id, and its modification time. The copy is written to a temporary file in dst's
// directory (one without a name where the file system allows, so that a killed process leaves
// nothing), made durable, and renamed over dst; a symbolic link at dst is replaced, never
// written through. Returns 0, or the error that stopped it, in which case dst is as it was and
// no temporary file is left:
//   accessDenied     dst exists and is read-only (checked here: root may write anything);
//   isDirectory      dst is a directory;
//   invalidArgument  src and dst are the same file (a file is never copied onto itself);
//   otherwise the error of the step that failed (notFound for a missing src or a missing
//   directory of dst, noSpace for a full file system, ...).
// A stop requested while the data is copied throws StopException(), with dst as it was and no
// temporary file left. The rename itself becomes durable only when dst's directory is synced, which the caller does
// once for all the files it puts there.
//
// With placedCrc given, it receives the CRC-32 of the bytes placed at dst, taken before the
// rename: on the way when the copy goes through the program's own buffer, else read back from
// the temporary file, so that what a kernel fast path wrote is checked too. It is written only
// when the result is 0; a read-back that fails fails the copy.
ErrorCode ReplaceByCopy(Platform& platform, const std::string& src, const std::string& dst,
                        std::uint32_t* placedCrc = nullptr);

// A copy half done: its data written under a temporary name in the target's directory, with
// the source's mode and time, and on its way to the disk; not yet in the target's place.
struct PendingCopy {
  Handle file = kNoHandle;  // the temporary file, open
  std::string directory;    // its directory, trailing separator kept
  std::string temporary;    // its name there; empty while it has none (a nameless file)
  std::string target;
  std::uint64_t size = 0;
};

// The two halves of ReplaceByCopy, for a caller that lets the disk catch up while it goes on:
// StartCopy makes every check and writes the data (with placedCrc given, takes its CRC as
// ReplaceByCopy does) and returns 0 with *pending filled, or the error, with dst as it was and
// nothing left; a stop request throws StopException() the same way. FinishCopy waits for the
// data to reach the disk, names the file and renames it over dst: 0, or the error, with dst as
// it was and no temporary file left. AbandonCopy drops a pending copy: dst as it was, nothing
// left. A PendingCopy is handed to exactly one of the two.
ErrorCode StartCopy(Platform& platform, const std::string& src, const std::string& dst,
                    PendingCopy* pending, std::uint32_t* placedCrc = nullptr);
ErrorCode FinishCopy(Platform& platform, PendingCopy& pending);
void AbandonCopy(Platform& platform, PendingCopy& pending);

// Moves src to dst by renaming it, replacing a file at dst. Returns 0, or the error, in which
// case both are as they were:
//   accessDenied  dst exists and is read-only (checked here, as for a copy);
//   isDirectory   dst is a directory;
//   crossDevice   src and dst lie on different file systems (nothing is copied);
//   otherwise the error of the rename.
ErrorCode ReplaceByMove(Platform& platform, const std::string& src, const std::string& dst);

// Removes from directory dir the temporary files that a copy left when its process was killed
// (the hidden names of CreateTemporaryFile whose process no longer runs). A running process's
// temporary files are left alone. Errors are ignored: a leftover costs only space.
void RemoveStaleTemporaryFiles(Platform& platform, const std::string& dir);

}  // namespace corvata

#endif  // CORVATA_ALIGN_REPLACE_FILE_H_
