#include "align/target_lock.h"

#include <cstdint>

#include "base/corvata_exception.h"
#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {

std::string TargetHeldText(const std::string& targetDir, std::chrono::milliseconds wait,
                           const std::string& holder) {
  const std::size_t space = holder.find(' ');
  const bool named = space != std::string::npos && space > 0 && space + 1 < holder.size() &&
                     holder.find_first_not_of("0123456789") == space;
  const std::string who =
      named ? "process " + holder.substr(0, space) + " on " + holder.substr(space + 1)
            : std::string("process unknown");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return "Another run has held " + targetDir + " for " + std::to_string(seconds) + " s (" + who +
         ").";
}

ErrorCode LockTargetDirectory(Platform& platform, Log& log, AlignmentProgress& progress,
                              const std::string& targetDir, bool create, File* lock,
                              std::chrono::milliseconds wait) {
  std::int64_t since = 0;
  for (bool said = false;;) {
    const ErrorCode error = File::LockFileIn(platform, targetDir, kLockFileName, create, lock);
    if (error == 0) return 0;
    if (error == platform.errors().notFound && !create) return 0;
    if (error != platform.errors().busy) return error;
    const std::int64_t now = platform.MonotonicMillis();
    if (!said) {
      const std::string text = "Another run is aligning " + targetDir + "; waiting for it to end.";
      log.Write("%s", text.c_str());
      progress.ShowDiagnostic("corvata: " + text);
      said = true;
      since = now;
    } else if (now - since >= wait.count()) {
      // The holder's line, as it wrote it when it took the lock.
      const FirstLine holder = ReadFirstLine(platform, JoinPath(targetDir, kLockFileName));
      throw CorvataException(TargetHeldText(targetDir, wait, holder.text));
    }
    progress.PumpMessages();
    if (progress.StopRequested() || platform.StopRequested()) throw StopException();
    platform.Sleep(kTargetLockPause);
  }
}

}  // namespace corvata
