// The front end for machines without a display (ssh, cron, CI): messages are printed, the
// information ones on standard output and the errors on standard error. Nothing waits for input.
//
// The progress window is a line on standard error, drawn only when standard error is a
// terminal: the label with its dots and, once the transfer begins, how far it is ("12/300
// files, 3.1 MiB, about 15 s left"), redrawn in place at most kRedrawPeriodMs apart for the
// figures, erased when the work ends or is aborted and never drawn again after that. On a
// terminal the run's closing summary follows it there. Its timers
// run on the platform's clock: the window's loop sleeps until the next tick is due, and during
// a run PumpMessages delivers the ticks that have fallen due.
#ifndef CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_
#define CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/platform.h"
#include "ui/progress_host.h"

namespace corvata {

class ConsoleFrontEnd : public ProgressHost {
 public:
  explicit ConsoleFrontEnd(Platform& platform) : platform_(platform) {}

  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void PumpMessages() override;
  bool StopRequested() override { return platform_.StopRequested(); }

  int RunModal(ProgressDialog& dialog) override;
  void StartTimer(int id, std::chrono::milliseconds period) override;
  void StopTimer(int id) override;
  // A console has no window to draw before the work: it starts at once, which a login script's
  // every run gains.
  std::chrono::milliseconds RunDelay() const override { return std::chrono::milliseconds(0); }
  std::string LabelText() override { return label_; }
  void SetLabelText(const std::string& text) override;
  void ShowProgress(const ProgressFigures& figures) override;
  std::int64_t NowMillis() override { return platform_.MonotonicMillis(); }
  void SetIcon(int) override {}
  void EndWindow(int result) override;
  // A console has no menu to put the entry in.
  bool AddAboutEntry(const std::string&, int) override { return false; }
  // Never reached: without a menu there is no About command. Showing nothing keeps the promise
  // that a console never waits for input.
  void RunAboutBox(const AboutDialog&) override {}
  void DefaultSystemCommand(int) override {}
  void ShowDiagnostic(const std::string& text) override;
  void WorkAborted() override;
  // Prints the summary's text on standard error when it is a terminal; nothing on a pipe.
  void WorkEnded(const AlignmentSummary& summary) override;

  // The figures are drawn anew at most this often; the dots move on their own timer.
  static constexpr std::int64_t kRedrawPeriodMs = 250;
  // The line is cut to this many characters: a longer one would wrap on an 80-column terminal,
  // and a carriage return brings back only the last row of a wrapped line.
  static constexpr std::size_t kMaxLineWidth = 79;

 protected:
  Platform& platform_;

 private:
  struct Timer {
    std::int64_t periodMs;
    std::int64_t dueMs;
  };

  // Delivers every tick that is due, one per timer, and returns.
  void DeliverDueTicks();
  // Prints text on stream, with the progress line taken away first and drawn again after.
  void PrintAround(Stream stream, std::string text);
  void DrawLine();
  void EraseLine();

  ProgressDialog* dialog_ = nullptr;
  bool ended_ = false;
  int result_ = 0;
  std::map<int, Timer> timers_;
  std::string label_;
  std::string status_;  // the figures, once the transfer began
  std::int64_t drawnMs_ = 0;
  bool drawing_ = false;        // standard error is a terminal and the window is open
  std::size_t drawnWidth_ = 0;  // characters of the line on the terminal now
};

}  // namespace corvata

#endif  // CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_
