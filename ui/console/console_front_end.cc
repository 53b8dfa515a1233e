#include "ui/console/console_front_end.h"

#include <algorithm>
#include <vector>

#include "align/aligner.h"
#include "ui/progress_dialog.h"

namespace corvata {

void ConsoleFrontEnd::ShowMessage(const std::string& text, MessageIcon icon) {
  // A box shows its text as lines; on a terminal the last line needs its own line end.
  std::string line = text;
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  PrintAround(icon == MessageIcon::kInformation ? Stream::kOutput : Stream::kError, line);
}

// On a console a diagnostic is an error message like any other: a line on standard error.
void ConsoleFrontEnd::ShowDiagnostic(const std::string& text) {
  ShowMessage(text, MessageIcon::kError);
}

void ConsoleFrontEnd::PumpMessages() {
  if (dialog_ != nullptr) DeliverDueTicks();
}

int ConsoleFrontEnd::RunModal(ProgressDialog& dialog) {
  dialog_ = &dialog;
  ended_ = false;
  result_ = 0;
  timers_.clear();
  label_ = ProgressDialog::kLabelText;
  status_.clear();
  drawing_ = platform_.IsTerminal(Stream::kError);
  DrawLine();
  dialog.OnInitDialog();
  // Nothing but a timer can end the window here: with none left it would wait forever.
  while (!ended_ && !timers_.empty()) {
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
      return a.second.dueMs < b.second.dueMs;
    });
    std::int64_t wait = next->second.dueMs - platform_.MonotonicMillis();
    if (wait > 0) platform_.Sleep(std::chrono::milliseconds(wait));
    DeliverDueTicks();
  }
  EraseLine();
  drawing_ = false;
  timers_.clear();
  dialog_ = nullptr;
  return result_;
}

void ConsoleFrontEnd::DeliverDueTicks() {
  std::int64_t now = platform_.MonotonicMillis();
  std::vector<int> due;
  for (const auto& [id, timer] : timers_) {
    if (timer.dueMs <= now) due.push_back(id);
  }
  for (int id : due) {
    // An earlier tick's handler may have stopped or restarted this timer.
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.dueMs > now || ended_) continue;
    it->second.dueMs = now + it->second.periodMs;
    dialog_->OnTimer(id);
  }
}

void ConsoleFrontEnd::StartTimer(int id, std::chrono::milliseconds period) {
  std::int64_t periodMs = std::max<std::int64_t>(period.count(), 1);
  timers_[id] = Timer{periodMs, platform_.MonotonicMillis() + periodMs};
}

void ConsoleFrontEnd::StopTimer(int id) { timers_.erase(id); }

void ConsoleFrontEnd::EndWindow(int result) {
  ended_ = true;
  result_ = result;
}

void ConsoleFrontEnd::SetLabelText(const std::string& text) {
  label_ = text;
  DrawLine();
}

void ConsoleFrontEnd::ShowProgress(const ProgressFigures& figures) {
  status_ = TerminalStatusLine(figures);
  if (platform_.MonotonicMillis() - drawnMs_ >= kRedrawPeriodMs) DrawLine();
}

void ConsoleFrontEnd::WorkAborted() {
  EraseLine();
  drawing_ = false;
}

void ConsoleFrontEnd::WorkEnded(const AlignmentSummary& summary) {
  EraseLine();
  drawing_ = false;
  if (platform_.IsTerminal(Stream::kError)) {
    platform_.Print(Stream::kError, SummaryText(summary) + "\n");
  }
}

void ConsoleFrontEnd::PrintAround(Stream stream, std::string text) {
  EraseLine();
  platform_.Print(stream, text);
  DrawLine();
}

void ConsoleFrontEnd::DrawLine() {
  if (!drawing_) return;
  std::string text = label_;
  if (!status_.empty()) text += "  " + status_;
  if (text.size() > kMaxLineWidth) text.resize(kMaxLineWidth);
  // Blanks cover what a longer line left behind; no terminal control sequence is needed.
  std::string line = "\r" + text;
  if (text.size() < drawnWidth_) line.append(drawnWidth_ - text.size(), ' ');
  platform_.Print(Stream::kError, line);
  drawnWidth_ = text.size();
  drawnMs_ = platform_.MonotonicMillis();
}

void ConsoleFrontEnd::EraseLine() {
  if (!drawing_ || drawnWidth_ == 0) return;
  platform_.Print(Stream::kError, "\r" + std::string(drawnWidth_, ' ') + "\r");
  drawnWidth_ = 0;
}

}  // namespace corvata
