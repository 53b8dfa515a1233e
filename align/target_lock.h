// The lock a run holds on its target directory while it stages files or finishes a journal:
// two runs into one target (two logins of one user) take their turns, and neither sees the
// other's staged files as its own.
#ifndef CORVATA_ALIGN_TARGET_LOCK_H_
#define CORVATA_ALIGN_TARGET_LOCK_H_

#include <chrono>
#include <string>

#include "align/alignment_progress.h"
#include "align/log.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

// How often a run that waits for the lock asks again.
inline constexpr std::chrono::milliseconds kTargetLockPause{100};

// Takes the lock on the existing directory targetDir into *lock (released when it is closed),
// waiting while another run holds it: the wait is logged and said once, and between tries the
// user interface has its turn; a stop request ends the wait with StopException(). Returns 0, or
// the error of a lock that cannot be taken at all.
ErrorCode LockTargetDirectory(Platform& platform, Log& log, AlignmentProgress& progress,
                              const std::string& targetDir, File* lock);

}  // namespace corvata

#endif  // CORVATA_ALIGN_TARGET_LOCK_H_
