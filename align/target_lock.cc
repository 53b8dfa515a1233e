#include "align/target_lock.h"

#include "base/corvata_exception.h"

namespace corvata {

ErrorCode LockTargetDirectory(Platform& platform, Log& log, AlignmentProgress& progress,
                              const std::string& targetDir, File* lock) {
  for (bool said = false;;) {
    Handle handle = kNoHandle;
    const ErrorCode error = platform.LockDirectory(targetDir, &handle);
    if (error == 0) {
      *lock = File(platform, handle);
      return 0;
    }
    if (error != platform.errors().busy) return error;
    if (!said) {
      const std::string text = "Another run is aligning " + targetDir + "; waiting for it to end.";
      log.Write("%s", text.c_str());
      progress.ShowDiagnostic("corvata: " + text);
      said = true;
    }
    progress.PumpMessages();
    if (progress.StopRequested()) throw StopException();
    platform.Sleep(kTargetLockPause);
  }
}

}  // namespace corvata
