// The wait before a run reads anything, so that the machines one schedule starts at the same
// minute do not all reach the share in the same second. It is taken on the engine's thread in
// small steps, each a turn for the user interface, so that a window stays drawn and a stop
// request ends the wait at once.
#ifndef CORVATA_ALIGN_START_DELAY_H_
#define CORVATA_ALIGN_START_DELAY_H_

#include <chrono>

#include "align/alignment_progress.h"
#include "platform/platform.h"

namespace corvata {

// The longest single Sleep of the wait: how late a stop request may be seen.
inline constexpr std::chrono::milliseconds kStartDelayStep{100};

// Sleeps delay in all, in steps of at most kStartDelayStep, each followed by
// progress.PumpMessages. Throws StopException() as soon as progress or platform reports a stop
// request, one already made included, before the next step. A delay of 0 returns at once,
// without a Sleep.
void WaitBeforeStart(Platform& platform, AlignmentProgress& progress,
                     std::chrono::milliseconds delay);

}  // namespace corvata

#endif  // CORVATA_ALIGN_START_DELAY_H_
