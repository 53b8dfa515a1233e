#include "align/start_delay.h"

#include <algorithm>

#include "base/corvata_exception.h"

namespace corvata {

void WaitBeforeStart(Platform& platform, AlignmentProgress& progress,
                     std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return;
  auto stopAsked = [&] { return progress.StopRequested() || platform.StopRequested(); };
  if (stopAsked()) throw StopException();
  // The steps asked for are counted, not the clock: a Sleep cut short by a signal is followed by
  // the stop check anyway, and one that oversleeps on a loaded machine only makes the wait a
  // little longer.
  for (std::chrono::milliseconds left = delay; left.count() > 0;) {
    const std::chrono::milliseconds step = std::min(left, kStartDelayStep);
    platform.Sleep(step);
    left -= step;
    progress.PumpMessages();
    if (stopAsked()) throw StopException();
  }
}

}  // namespace corvata
