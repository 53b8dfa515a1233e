// A front end for tests of the progress view's logic and of the working modes. It records every
// call as one line of text ("open view", "close view", "progress <window line>", boxes as
// "error: <text>" and "info: <text>", "diagnostic: <text>", "work aborted", "summary:
// <SummaryText>"), keeps a clock of its own that moves msPerPump at each pump and msBoxOpen
// while a box is open, and moves the label's dots on that clock, as a window's timer would.
// Deterministic; nothing sleeps.
#ifndef CORVATA_TESTS_RECORDING_FRONT_END_H_
#define CORVATA_TESTS_RECORDING_FRONT_END_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "ui/front_end.h"
#include "ui/progress_view.h"

namespace corvata::testing {

class RecordingFrontEnd : public FrontEnd {
 public:
  std::int64_t msPerPump = 60;
  std::int64_t msBoxOpen = 0;
  // Called at every PumpMessages with its number (from 1), before the dots are looked at.
  std::function<void(int)> onPump;
  // OpenProgressView fails (as a window that cannot be made), after saying so.
  bool viewFails = false;

  std::vector<std::string> calls;
  std::vector<ProgressFigures> progress;
  // The label, and every text it was set to after the first, in order.
  std::string label;
  std::vector<std::string> labels;
  std::int64_t nowMs = 0;
  int pumps = 0;

  bool OpenProgressView() override {
    if (viewFails) {
      ShowMessage("The progress window cannot be opened.", MessageIcon::kError);
      return false;
    }
    calls.push_back("open view");
    label = ProgressView::kLabelText;
    view_.Open(nowMs, pauseBeforeEachFile());
    open_ = true;
    return true;
  }
  void CloseProgressView() override {
    calls.push_back("close view");
    open_ = false;
  }
  void ShowBox(const std::string& text, MessageIcon icon) override {
    calls.push_back(std::string(icon == MessageIcon::kError ? "error: " : "info: ") + text);
    KeepBoxOpen(msBoxOpen);
  }
  void ShowDiagnostic(const std::string& text) override { calls.push_back("diagnostic: " + text); }
  void PumpMessages() override {
    ++pumps;
    nowMs += msPerPump;
    if (onPump) onPump(pumps);
    MoveDots();
  }
  // A stop is asked for by setting stopRequested, or through the platform the double was given.
  bool StopRequested() override {
    return stopRequested || (stopSource != nullptr && stopSource->StopRequested());
  }
  bool stopRequested = false;
  Platform* stopSource = nullptr;

  void TransferStarting(std::size_t files, std::uint64_t bytes) override {
    Record(view_.TransferStarting(files, bytes, nowMs));
  }
  void FileDone(std::uint64_t bytes, bool) override { Record(view_.FileDone(bytes, nowMs)); }
  void WorkAborted() override { calls.push_back("work aborted"); }
  void WorkEnded(const AlignmentSummary& summary) override {
    calls.push_back("summary: " + SummaryText(summary));
  }

  // A modal box runs its own loop: the window's dots go on behind it while the clock moves ms.
  void KeepBoxOpen(std::int64_t ms) {
    for (std::int64_t end = nowMs + ms; nowMs < end;) {
      nowMs = std::min(end, nowMs + 10);
      MoveDots();
    }
  }

  // The calls that begin with prefix.
  int CountCalls(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.compare(0, prefix.size(), prefix) == 0;
    }));
  }

 private:
  void MoveDots() {
    if (!open_ || !view_.DotDue(nowMs)) return;
    label = ProgressView::NextLabel(label);
    labels.push_back(label);
  }
  void Record(const ProgressFigures& figures) {
    progress.push_back(figures);
    calls.push_back("progress " + WindowStatusLine(figures));
  }

  ProgressView view_;
  bool open_ = false;
};

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_RECORDING_FRONT_END_H_
