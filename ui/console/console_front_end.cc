#include "ui/console/console_front_end.h"

#include <string_view>

#include "align/aligner.h"
#include "align/staged_run.h"
#include "base/printable_text.h"

namespace corvata {

void ConsoleFrontEnd::ShowBox(const std::string& text, MessageIcon icon) {
  // A box shows its text as lines (the usage); on a terminal the last line needs its own line
  // end.
  std::string shown = PrintableLines(text);
  if (shown.empty() || shown.back() != '\n') shown.push_back('\n');
  PrintAround(icon == MessageIcon::kInformation ? Stream::kOutput : Stream::kError, shown);
}

// On a console a diagnostic is an error message like any other, on standard error, and one line
// whatever line end a name in it holds.
void ConsoleFrontEnd::ShowDiagnostic(const std::string& text) {
  std::string_view line = text;
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  ShowMessage(PrintableText(line), MessageIcon::kError);
}

void ConsoleFrontEnd::PumpMessages() {
  if (!open_ || !view_.DotDue(platform_.MonotonicMillis())) return;
  label_ = ProgressView::NextLabel(label_);
  DrawLine();
}

bool ConsoleFrontEnd::OpenProgressView() {
  open_ = true;
  view_.Open(platform_.MonotonicMillis(), pauseBeforeEachFile());
  label_ = ProgressView::kLabelText;
  status_.clear();
  drawing_ = platform_.IsTerminal(Stream::kError);
  DrawLine();
  return true;
}

void ConsoleFrontEnd::CloseProgressView() {
  EraseLine();
  drawing_ = false;
  open_ = false;
}

void ConsoleFrontEnd::TransferStarting(std::size_t files, std::uint64_t bytes) {
  ShowFigures(view_.TransferStarting(files, bytes, platform_.MonotonicMillis()));
}

void ConsoleFrontEnd::FileDone(std::uint64_t bytes, bool) {
  ShowFigures(view_.FileDone(bytes, platform_.MonotonicMillis()));
}

void ConsoleFrontEnd::ShowFigures(const ProgressFigures& figures) {
  // Once the last file is done the line has nothing more to say: it goes, and is not drawn
  // again under what follows (the staged tree's check, "Data corrupted!", the summary).
  if (figures.total != 0 && figures.done >= figures.total) {
    EraseLine();
    drawing_ = false;
    return;
  }
  status_ = TerminalStatusLine(figures);
  if (platform_.MonotonicMillis() - drawnMs_ >= kRedrawPeriodMs) DrawLine();
}

void ConsoleFrontEnd::WorkAborted() {
  EraseLine();
  drawing_ = false;
}

void ConsoleFrontEnd::PuttingInPlace(std::size_t files) {
  if (platform_.IsTerminal(Stream::kError)) {
    PrintAround(Stream::kError, PuttingInPlaceText(files) + "\n");
  }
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
  const ErrorCode error = platform_.Print(stream, text);
  if (stream == Stream::kOutput && outputError_ == 0) outputError_ = error;
  DrawLine();
}

void ConsoleFrontEnd::DrawLine() {
  if (!drawing_) return;
  std::string text = label_;
  if (!status_.empty()) text += "  " + status_;
  // One column short of the terminal's width: a line that fills the last column wraps on some
  // terminals, and a carriage return brings back only the last row of a wrapped line.
  const std::size_t width = platform_.TerminalWidth(Stream::kError);
  const std::size_t room = width > 1 ? width - 1 : 1;
  if (text.size() > room) text.resize(room);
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
