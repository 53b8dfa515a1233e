// The front end without a display (ssh, cron, CI): information on standard output, errors and
// diagnostics on standard error, made printable (\xHH; a diagnostic is one line). Nothing waits
// for input. The progress view is a line on standard error, only when it is a terminal: the
// label with its dots (moved at PumpMessages) and "12/300 files, 3.1 MiB, about 15 s left", cut
// one column short of the terminal's width, redrawn at most every kRedrawPeriodMs, erased when
// the work ends or aborts and not drawn again; the summary follows it on a terminal.
#ifndef CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_
#define CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "ui/front_end.h"
#include "ui/progress_view.h"

namespace corvata {

class ConsoleFrontEnd : public FrontEnd {
 public:
  explicit ConsoleFrontEnd(Platform& platform) : platform_(platform) {}

  void ShowBox(const std::string& text, MessageIcon icon) override;
  void PumpMessages() override;
  bool StopRequested() override { return platform_.StopRequested(); }
  void ShowDiagnostic(const std::string& text) override;

  // Draws the line when standard error is a terminal; a console can always show its view.
  bool OpenProgressView() override;
  void CloseProgressView() override;
  void TransferStarting(std::size_t files, std::uint64_t bytes) override;
  void FileDone(std::uint64_t bytes, bool aligned) override;
  void WorkAborted() override;
  // Prints "Putting N files in place." on standard error when it is a terminal, as a line of its
  // own above the progress line: the tree staged, its files now take their places.
  void PuttingInPlace(std::size_t files) override;
  // Prints the summary's text on standard error when it is a terminal; nothing on a pipe.
  void WorkEnded(const AlignmentSummary& summary) override;

  bool PrintsMessages() const override { return true; }
  // A failed write to standard error is not remembered: there is nowhere left to say it.
  ErrorCode OutputError() const override { return outputError_; }

  // The figures are drawn anew at most this often; a dot is drawn as it comes.
  static constexpr std::int64_t kRedrawPeriodMs = 250;

 protected:
  Platform& platform_;

 private:
  void ShowFigures(const ProgressFigures& figures);
  // Prints text on stream, with the progress line taken away first and drawn again after.
  void PrintAround(Stream stream, std::string text);
  void DrawLine();
  void EraseLine();

  ProgressView view_;
  bool open_ = false;  // between OpenProgressView and CloseProgressView
  std::string label_;
  std::string status_;  // the figures, once the transfer began
  std::int64_t drawnMs_ = 0;
  bool drawing_ = false;        // standard error is a terminal and the view is open
  std::size_t drawnWidth_ = 0;  // characters of the line on the terminal now
  ErrorCode outputError_ = 0;   // of the first write to standard output that failed
};

}  // namespace corvata

#endif  // CORVATA_UI_CONSOLE_CONSOLE_FRONT_END_H_
