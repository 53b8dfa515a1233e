// The engine's progress interface for tests: records every call as one line of text ("pump",
// "error: <text>", "info: <text>", "diagnostic: <text>", "starting <files> <bytes>",
// "done <bytes> aligned|failed", "work aborted", "summary: <SummaryText>"), and reports a stop when
// its platform has one, as the front ends do.
#ifndef CORVATA_TESTS_RECORDING_PROGRESS_H_
#define CORVATA_TESTS_RECORDING_PROGRESS_H_

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "align/alignment_progress.h"
#include "align/aligner.h"
#include "platform/platform.h"

namespace corvata::testing {

class RecordingProgress : public AlignmentProgress {
 public:
  explicit RecordingProgress(Platform& platform) : platform_(platform) {}

  // Called at every PumpMessages with its number (from 1), after it was recorded.
  std::function<void(int)> onPump;

  void PumpMessages() override {
    calls.push_back("pump");
    ++pumps;
    if (onPump) onPump(pumps);
  }
  bool StopRequested() override { return platform_.StopRequested(); }
  void ShowMessage(const std::string& text, MessageIcon icon) override {
    calls.push_back(std::string(icon == MessageIcon::kError ? "error: " : "info: ") + text);
  }
  void ShowDiagnostic(const std::string& text) override { calls.push_back("diagnostic: " + text); }
  void TransferStarting(std::size_t files, std::uint64_t bytes) override {
    calls.push_back("starting " + std::to_string(files) + " " + std::to_string(bytes));
  }
  void FileDone(std::uint64_t bytes, bool aligned) override {
    calls.push_back("done " + std::to_string(bytes) + (aligned ? " aligned" : " failed"));
  }
  void WorkAborted() override { calls.push_back("work aborted"); }
  void WorkEnded(const AlignmentSummary& summary) override {
    calls.push_back("summary: " + SummaryText(summary));
  }

  // The calls that begin with prefix.
  int CountCalls(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.compare(0, prefix.size(), prefix) == 0;
    }));
  }

  std::vector<std::string> calls;
  int pumps = 0;

 private:
  Platform& platform_;
};

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_RECORDING_PROGRESS_H_
