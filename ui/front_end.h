// What the program asks of its user interface: the engine's progress interface (messages,
// diagnostics, a turn for pending events, the stop request, how far the transfer is), and the
// progress view that a person watches while the alignment runs. The console and the desktop
// front ends implement it; tests use a recording one.
#ifndef CORVATA_UI_FRONT_END_H_
#define CORVATA_UI_FRONT_END_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "platform/platform.h"

namespace corvata {

// text as a box shows it: every word (a run without blanks or line ends, a path) longer than
// kBoxWordLimit characters cut in the middle to that length, "..." in the cut, so that no box
// is wider than the screen; the ends of a path, its root and its file, stay.
inline constexpr std::size_t kBoxWordLimit = 100;
std::string BoxText(const std::string& text);

class FrontEnd : public AlignmentProgress {
 public:
  // The one way to a box: ShowBox with BoxText, unless boxes are off (-nomsg) and this front end shows them;
  // then the text, without its closing line ends, is a diagnostic on standard error instead, so
  // that a job started without a person never waits for a click.
  void ShowMessage(const std::string& text, MessageIcon icon) final;
  // -nomsg: no box at all from now on.
  void SetNoBoxes(bool noBoxes) { noBoxes_ = noBoxes; }

  // Shows the progress view and returns once it has been shown once, so that a person sees it
  // before the work starts. When it cannot be shown, tells the user so and returns false: the
  // work must not run then. A front end without a view says that it has none.
  virtual bool OpenProgressView() {
    ShowMessage("This user interface cannot show the progress window.", MessageIcon::kError);
    return false;
  }
  // Takes the view away again; called once after every OpenProgressView that returned true.
  virtual void CloseProgressView() {}

  // True when messages are printed as lines of text, false when they are shown in boxes.
  virtual bool PrintsMessages() const { return false; }
  // The error of the first write to standard output that failed; 0 while none did.
  virtual ErrorCode OutputError() const { return 0; }

  // The pause the transfer takes before each file, for the view's time left: told before
  // OpenProgressView; kPauseBeforeEachFile until then.
  void SetPauseBeforeEachFile(std::chrono::milliseconds pause) { pause_ = pause; }

 protected:
  // Shows text in a box and returns when it was closed; a front end that prints prints it.
  virtual void ShowBox(const std::string& text, MessageIcon icon) = 0;

  std::chrono::milliseconds pauseBeforeEachFile() const { return pause_; }

 private:
  std::chrono::milliseconds pause_ = kPauseBeforeEachFile;
  bool noBoxes_ = false;
};

}  // namespace corvata

#endif  // CORVATA_UI_FRONT_END_H_
