#include "align/program_copy_runners.h"

#include "align/finisher_copy_runner.h"
#include "align/parallel_copy_runner.h"

namespace corvata {

std::unique_ptr<CopyRunner> MakeCopyRunner(Platform& platform, std::chrono::milliseconds pause,
                                           bool hashed) {
  // With a pause the disk has time to catch up between two files: one thread that finishes the
  // copies is enough. Without, one file at a time leaves the disk idle most of the time.
  if (pause.count() > 0) return std::make_unique<FinisherCopyRunner>(platform, hashed);
  return std::make_unique<ParallelCopyRunner>(platform);
}

}  // namespace corvata
