// The lock a run holds on its target directory while it writes there: two runs into one target
// take their turns, and neither sees the other's staged files as its own. It is the file
// kLockFileName in the target, its owner's alone: only those who may write the target can take
// it, and nobody else can hold a run up.
#ifndef CORVATA_ALIGN_TARGET_LOCK_H_
#define CORVATA_ALIGN_TARGET_LOCK_H_

#include <chrono>
#include <string>

#include "align/alignment_progress.h"
#include "align/log.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

// How often a run that waits for the lock asks again, and how long it waits at most.
inline constexpr std::chrono::milliseconds kTargetLockPause{100};
inline constexpr std::chrono::milliseconds kTargetLockWait{std::chrono::minutes(10)};

// Takes the lock of the existing directory targetDir into *lock (released when it is closed),
// its file made only with create: 0 with *lock closed when it is missing. While another run
// holds it the wait is logged and said once and the user interface has its turn between tries;
// a stop request ends it with StopException(), and wait (on the platform's clock) with
// CorvataException(TargetHeldText). Returns 0, or the error of a lock that cannot be taken.
ErrorCode LockTargetDirectory(Platform& platform, Log& log, AlignmentProgress& progress,
                              const std::string& targetDir, bool create, File* lock,
                              std::chrono::milliseconds wait = kTargetLockWait);

// "Another run has held /srv/tm for 600 s (process 812 on host7).": holder is the lock file's
// "PID HOST" line; "(process unknown)" when it does not have that form.
std::string TargetHeldText(const std::string& targetDir, std::chrono::milliseconds wait,
                           const std::string& holder);

}  // namespace corvata

#endif  // CORVATA_ALIGN_TARGET_LOCK_H_
