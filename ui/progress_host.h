// What the progress window's logic asks of the window a front end shows for it. The logic
// (ProgressDialog, AboutDialog) knows nothing of a toolkit; each front end implements this
// interface once, with its own widgets, timers and event loop, and tests implement it with a
// scripted double.
//
// Everything happens on one thread. The host calls the dialog's handlers (OnInitDialog,
// OnTimer, OnSysCommand) from its event loop, from PumpMessages and from the loops of the modal
// boxes it shows, so a handler may run nested inside another one.
#ifndef CORVATA_UI_PROGRESS_HOST_H_
#define CORVATA_UI_PROGRESS_HOST_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "ui/front_end.h"
#include "ui/progress_estimate.h"

namespace corvata {

class AboutDialog;
class ProgressDialog;

// The program icon, the only one there is (the resource number it has on Windows). Each front
// end draws it from its own copy of the pictures: 32 x 32 and 16 x 16.
inline constexpr int kProgramIcon = 128;

class ProgressHost : public FrontEnd {
 public:
  ProgressHost* progressHost() override { return this; }

  // Shows dialog as a modal window: builds the window with its label, calls OnInitDialog, then
  // dispatches events until EndWindow is called and the handler that called it has returned.
  // Returns the result given to EndWindow.
  virtual int RunModal(ProgressDialog& dialog) = 0;

  // Starts timer id, or restarts it with the new period when it runs. Its ticks reach
  // OnTimer(id) whenever events are dispatched; ticks that fall due while none are dispatched
  // come as one.
  virtual void StartTimer(int id, std::chrono::milliseconds period) = 0;
  // Stops timer id; a tick that is already due is dropped too. Stopping a stopped timer is
  // harmless.
  virtual void StopTimer(int id) = 0;

  // How long after the window opened the work starts (timer 1): long enough for a window to be
  // drawn first, kRunDelay of ProgressDialog.
  virtual std::chrono::milliseconds RunDelay() const;

  virtual std::string LabelText() = 0;
  virtual void SetLabelText(const std::string& text) = 0;

  // How far the transfer is: the bar below the label shows figures.done of figures.total, and
  // the line below it WindowStatusLine(figures) (a console draws TerminalStatusLine beside the
  // label). Called as the transfer begins and after each file; the window shows no bar and no
  // line before the first call.
  virtual void ShowProgress(const ProgressFigures& /*figures*/) {}

  // Milliseconds on the monotonic clock that the timers run on; the time left is measured on it.
  virtual std::int64_t NowMillis() = 0;

  // Sets the window's big and small icon.
  virtual void SetIcon(int icon) = 0;

  // Ends the modal window with result; the end takes effect when the current handler returns.
  virtual void EndWindow(int result) = 0;

  // Adds the entry text to the window's menu (the system menu, or the context menu where
  // windows have none); choosing it sends OnSysCommand(command). False when the window has no
  // such menu; nothing is added then.
  virtual bool AddAboutEntry(const std::string& text, int command) = 0;

  // Shows the About box modally over the window and returns when the user has closed it.
  virtual void RunAboutBox(const AboutDialog& about) = 0;

  // What the window does with a system command that the dialog does not handle itself.
  virtual void DefaultSystemCommand(int command) = 0;
};

}  // namespace corvata

#endif  // CORVATA_UI_PROGRESS_HOST_H_
