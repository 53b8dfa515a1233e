#include "ui/progress_view.h"

namespace corvata {

std::string ProgressView::NextLabel(std::string label) {
  label.push_back('.');
  if (label.size() > kMaxLabelLength) label = kRestartedLabelText;
  return label;
}

void ProgressView::Open(std::int64_t nowMs, std::chrono::milliseconds pause) {
  nextDotMs_ = nowMs + kDotPeriod.count();
  estimate_ = ProgressEstimate(pause);
}

bool ProgressView::DotDue(std::int64_t nowMs) {
  if (nowMs < nextDotMs_) return false;
  // Dots that fell due while nobody looked come as one: a late look is no reason to hurry.
  nextDotMs_ = nowMs + kDotPeriod.count();
  return true;
}

const ProgressFigures& ProgressView::TransferStarting(std::size_t files, std::uint64_t bytes,
                                                      std::int64_t nowMs) {
  estimate_.Start(files, bytes, nowMs);
  return estimate_.figures();
}

const ProgressFigures& ProgressView::FileDone(std::uint64_t bytes, std::int64_t nowMs) {
  estimate_.FileDone(bytes, nowMs);
  return estimate_.figures();
}

}  // namespace corvata
