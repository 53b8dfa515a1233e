// The copy runners the program uses, chosen once for each list placed.
#ifndef CORVATA_ALIGN_PROGRAM_COPY_RUNNERS_H_
#define CORVATA_ALIGN_PROGRAM_COPY_RUNNERS_H_

#include <chrono>
#include <memory>

#include "align/copy_runner.h"
#include "platform/platform.h"

namespace corvata {

// A CopyRunnerFactory: a FinisherCopyRunner with a pause, a ParallelCopyRunner without.
std::unique_ptr<CopyRunner> MakeCopyRunner(Platform& platform, std::chrono::milliseconds pause,
                                           bool hashed);

}  // namespace corvata

#endif  // CORVATA_ALIGN_PROGRAM_COPY_RUNNERS_H_
