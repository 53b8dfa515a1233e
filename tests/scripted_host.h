// A progress window for tests of the window logic and the run. It records every call as one
// line of text, keeps its timers on a clock of its own that moves only when the script says so,
// and delivers the ticks that are due whenever a real window would dispatch events: in its
// modal loop, in PumpMessages and while one of its boxes is open. Deterministic; nothing sleeps.
#ifndef CORVATA_TESTS_SCRIPTED_HOST_H_
#define CORVATA_TESTS_SCRIPTED_HOST_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "platform/forwarding_platform.h"
#include "ui/about_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/progress_host.h"

namespace corvata::testing {

class ScriptedHost : public ProgressHost {
 public:
  // How far the clock moves between two pumps (the pause and the file work of one pair), and
  // while a box is open before the user closes it.
  std::int64_t msPerPump = 60;
  std::int64_t msBoxOpen = 0;
  // Called at every PumpMessages with its number (from 1), before the due ticks are delivered.
  std::function<void(int)> onPump;
  bool hasMenu = true;

  std::vector<std::string> calls;
  std::int64_t nowMs = 0;
  int pumps = 0;
  bool ended = false;
  int result = 0;
  std::string label;

  int RunModal(ProgressDialog& dialog) override {
    dialog_ = &dialog;
    label = ProgressDialog::kLabelText;
    calls.push_back("open");
    dialog.OnInitDialog();
    while (!ended && !timers_.empty()) {
      auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
        return a.second.dueMs < b.second.dueMs;
      });
      nowMs = std::max(nowMs, next->second.dueMs);
      DeliverDueTicks();
    }
    dialog_ = nullptr;
    return result;
  }

  void ShowMessage(const std::string& text, MessageIcon icon) override {
    calls.push_back(std::string(icon == MessageIcon::kError ? "error: " : "info: ") + text);
    KeepBoxOpen();
  }
  void PumpMessages() override {
    ++pumps;
    nowMs += msPerPump;
    if (onPump) onPump(pumps);
    DeliverDueTicks();
  }
  void StartTimer(int id, std::chrono::milliseconds period) override {
    calls.push_back("start " + std::to_string(id) + " " + std::to_string(period.count()));
    timers_[id] = Timer{period.count(), nowMs + period.count()};
  }
  void StopTimer(int id) override {
    calls.push_back("stop " + std::to_string(id));
    timers_.erase(id);
  }
  std::int64_t NowMillis() override { return nowMs; }
  // Each call recorded as "progress " and the window's line, its figures kept in progress.
  void ShowProgress(const ProgressFigures& figures) override {
    progress.push_back(figures);
    calls.push_back("progress " + WindowStatusLine(figures));
  }
  void WorkAborted() override { calls.push_back("work aborted"); }
  void WorkEnded(const AlignmentSummary& summary) override {
    calls.push_back("summary: " + SummaryText(summary));
  }
  std::vector<ProgressFigures> progress;
  std::string LabelText() override { return label; }
  void SetLabelText(const std::string& text) override {
    label = text;
    labels.push_back(text);
  }
  void SetIcon(int icon) override { calls.push_back("icon " + std::to_string(icon)); }
  void EndWindow(int r) override {
    calls.push_back("end " + std::to_string(r));
    ended = true;
    result = r;
  }
  bool AddAboutEntry(const std::string& text, int command) override {
    if (!hasMenu) return false;
    calls.push_back("entry " + text + " " + std::to_string(command));
    return true;
  }
  void RunAboutBox(const AboutDialog&) override {
    calls.push_back("about");
    KeepBoxOpen();
  }
  void DefaultSystemCommand(int command) override {
    calls.push_back("default " + std::to_string(command));
  }
  void ShowDiagnostic(const std::string& text) override { calls.push_back("diagnostic: " + text); }
  // A stop is asked for by setting stopRequested, or through the platform the host was given.
  bool StopRequested() override {
    return stopRequested || (stopSource != nullptr && stopSource->StopRequested());
  }
  bool stopRequested = false;
  Platform* stopSource = nullptr;

  // Every text the label was set to, in order.
  std::vector<std::string> labels;

  bool TimerRuns(int id) const { return timers_.count(id) != 0; }
  // The calls that begin with prefix.
  int CountCalls(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.compare(0, prefix.size(), prefix) == 0;
    }));
  }

 private:
  struct Timer {
    std::int64_t periodMs;
    std::int64_t dueMs;
  };

  // A modal box runs its own loop: the window's timers go on ticking behind it.
  void KeepBoxOpen() {
    for (std::int64_t end = nowMs + msBoxOpen; nowMs < end;) {
      nowMs = std::min(end, nowMs + 10);
      DeliverDueTicks();
    }
  }

  void DeliverDueTicks() {
    if (dialog_ == nullptr) return;
    std::vector<int> due;
    for (auto& [id, timer] : timers_) {
      if (timer.dueMs <= nowMs) due.push_back(id);
    }
    for (int id : due) {
      auto it = timers_.find(id);
      if (it == timers_.end() || it->second.dueMs > nowMs || ended) continue;
      it->second.dueMs = nowMs + it->second.periodMs;
      // A real window would run the handler again, nested; that is the fault to show, and
      // running it would never end.
      if (running_.count(id) != 0) {
        calls.push_back("reentered tick " + std::to_string(id));
        continue;
      }
      calls.push_back("tick " + std::to_string(id));
      running_.insert(id);
      dialog_->OnTimer(id);
      running_.erase(id);
    }
  }

  ProgressDialog* dialog_ = nullptr;
  std::map<int, Timer> timers_;
  std::set<int> running_;  // timers whose handler is running
};

// The transfer's pauses take no time: with a ScriptedHost, time moves on its clock only.
class SleeplessPlatform : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  void Sleep(std::chrono::milliseconds) override {}
};

}  // namespace corvata::testing

#endif  // CORVATA_TESTS_SCRIPTED_HOST_H_
