// What the progress view of every front end shows, without a toolkit: the label that grows a
// dot every kDotPeriod while the work runs and starts over when it gets too long, the About
// entry of the window's menu, and how far the transfer is ("12 of 300 files, about 15 s left"),
// worked out on the front end's clock. A front end keeps one, opens it when it shows its view,
// and hands it what the work reports.
#ifndef CORVATA_UI_PROGRESS_VIEW_H_
#define CORVATA_UI_PROGRESS_VIEW_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "align/alignment_options.h"
#include "ui/progress_estimate.h"

namespace corvata {

class ProgressView {
 public:
  // The label as the view opens: one leading blank, no trailing one, 22 characters.
  static constexpr char kLabelText[] = " Updating common files";
  // What the label becomes when a dot would take it past kMaxLabelLength: 23 characters.
  static constexpr char kRestartedLabelText[] = " Updating common files ";
  static constexpr std::size_t kMaxLabelLength = 40;
  static constexpr std::chrono::milliseconds kDotPeriod{500};

  static constexpr char kAboutEntryText[] = "&Informazioni su corvata...";
  static constexpr int kAboutCommand = 0x10;

  // The label after one more dot, given the label before it.
  static std::string NextLabel(std::string label);
  // True for the About entry's menu command: the window system keeps the four lowest bits.
  static bool IsAboutCommand(int command) { return (command & 0xFFF0) == kAboutCommand; }

  // The view opens at nowMs: the first dot falls due kDotPeriod later; no figures yet. The time
  // left counts pause before each file.
  void Open(std::int64_t nowMs, std::chrono::milliseconds pause = kPauseBeforeEachFile);
  // True when a dot is due at nowMs; the next one is then due kDotPeriod after nowMs.
  bool DotDue(std::int64_t nowMs);

  // The figures to draw as the transfer begins at nowMs, and after each file.
  const ProgressFigures& TransferStarting(std::size_t files, std::uint64_t bytes,
                                          std::int64_t nowMs);
  const ProgressFigures& FileDone(std::uint64_t bytes, std::int64_t nowMs);

 private:
  std::int64_t nextDotMs_ = 0;
  ProgressEstimate estimate_{kPauseBeforeEachFile};
};

}  // namespace corvata

#endif  // CORVATA_UI_PROGRESS_VIEW_H_
