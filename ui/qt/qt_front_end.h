// The Qt Widgets front end: message boxes captioned "corvata", and the progress window (label,
// bar, status line) as a frameless popup centred on the screen, of the same size as the Windows
// one; the About entry is in its context menu. A QApplication must exist while it is used. The
// view is shown non-modally and gets its turns at PumpMessages; the boxes run modally.
#ifndef CORVATA_UI_QT_QT_FRONT_END_H_
#define CORVATA_UI_QT_QT_FRONT_END_H_

#include <QFont>
#include <QIcon>
#include <QSize>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "ui/front_end.h"
#include "ui/progress_view.h"

class QDialog;

namespace corvata {

class ProgressWindow;

// Dialog units of a font in pixels: a horizontal unit is a quarter of the font's average
// character width (the mean advance of the 52 Latin letters, as Windows measures it), a vertical
// one an eighth of its height; lengths are rounded to the nearest pixel.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int units) const;
  int Y(int units) const;
  QSize Size(int width, int height) const { return QSize(X(width), Y(height)); }

 private:
  int baseX_;
  int baseY_;
};

// Verdana 10 pt where it is installed, the default sans-serif font at 10 pt otherwise.
QFont ProgressWindowFont();
// The program icon with its 16 x 16 and 32 x 32 pictures.
QIcon ProgramIcon();

class QtFrontEnd : public FrontEnd {
 public:
  // Closing the progress window (Escape, or the window system's close request) asks platform
  // for a stop: the run then ends at the next file, with exit status 3. A stop request (a
  // signal, or a close of the window) while a message box or the About box is open closes the
  // box within a twentieth of a second, as its OK button would; a box is not shown at all once
  // a stop was requested.
  explicit QtFrontEnd(Platform& platform);
  ~QtFrontEnd() override;

  void ShowBox(const std::string& text, MessageIcon icon) override;
  void PumpMessages() override;
  bool StopRequested() override { return platform_.StopRequested(); }
  // A line on standard error, as on a console, for the terminal or the job that started the
  // program: a failed file or an abort must not pass unsaid, and no box interrupts the run.
  void ShowDiagnostic(const std::string& text) override {
    platform_.Print(Stream::kError, text + "\n");
  }

  // Shows the window, centred, and returns once it has been exposed (or after a bounded wait
  // for a window system that never says so). Its dots move on a timer of its own.
  bool OpenProgressView() override;
  void CloseProgressView() override;
  // The bar below the label, and the line below it.
  void TransferStarting(std::size_t files, std::uint64_t bytes) override;
  void FileDone(std::uint64_t bytes, bool aligned) override;

  // The About box, modal over the window; returns when it was closed or a stop was requested.
  void ShowAboutBox();

  // The progress window while it is open, else null.
  QDialog* progressWindow() const;

 private:
  void ShowFigures(const ProgressFigures& figures);
  // Runs box modally until the user closes it or a stop is requested.
  void ExecUntilStopped(QDialog& box);

  Platform& platform_;
  std::unique_ptr<ProgressWindow> window_;
  ProgressView view_;
};

}  // namespace corvata

#endif  // CORVATA_UI_QT_QT_FRONT_END_H_
