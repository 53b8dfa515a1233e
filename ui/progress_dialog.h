// The progress window's logic: the program's only main window, a small modal popup whose label
// " Updating common files" grows a row of dots while an alignment runs. It also drives the
// alignment: its first tick of timer 1, 50 ms after the window opened, runs it once, and the run
// ends the window. The About box is offered in the window's menu.
//
// The window itself (widgets, timers, event loop) belongs to a front end, reached through
// ProgressHost; this class holds what the window owns and reacts to its events.
#ifndef CORVATA_UI_PROGRESS_DIALOG_H_
#define CORVATA_UI_PROGRESS_DIALOG_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "align/alignment_job.h"
#include "platform/platform.h"
#include "ui/progress_host.h"

namespace corvata {

class ProgressDialog {
 public:
  // The label as the window opens: one leading blank, no trailing one, 22 characters.
  static constexpr char kLabelText[] = " Updating common files";
  // What the label becomes when a dot would take it past kMaxLabelLength: 23 characters.
  static constexpr char kRestartedLabelText[] = " Updating common files ";
  static constexpr std::size_t kMaxLabelLength = 40;

  static constexpr int kRunTimer = 1;
  static constexpr std::chrono::milliseconds kRunDelay{50};
  static constexpr int kDotTimer = 2;
  static constexpr std::chrono::milliseconds kDotPeriod{500};

  static constexpr char kAboutEntryText[] = "&Informazioni su corvata...";
  static constexpr int kAboutCommand = 0x10;

  // What the window's modal run returns whatever the outcome: the outcome is in exitStatus.
  static constexpr int kResultOk = 1;

  explicit ProgressDialog(Platform& platform) : platform_(platform) {}
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  // Runs the window modally in host until the run has ended it; returns kResultOk.
  int DoModal(ProgressHost& host);

  // The handlers, called by the host while DoModal runs.
  // Adds the About entry to the window's menu, sets the icon and starts timer 1. Returns true.
  bool OnInitDialog();
  // Timer 1: the alignment run. Timer 2: one more dot. Any other timer: nothing.
  void OnTimer(int id);
  // A command whose identifier, without its four lowest bits, is kAboutCommand opens the About
  // box; any other one gets the window's default handling.
  void OnSysCommand(int command);

  // The alignment, through RunAlignment (align/alignment_run.h) on this window's job and list.
  void RunAlignment();

  // The label after one tick of the dot timer, given the label before it.
  static std::string NextLabel(std::string label);

  // Filled by the run; empty until then.
  AlignedList alignedList;
  // The window's own copy of start-up's job, assigned before DoModal.
  AlignmentJob job;
  int icon = kProgramIcon;
  // Set by -nomsg: the run shows no "Data corrupted!" box.
  bool noMessages = false;

 private:
  ProgressHost& host();

  Platform& platform_;
  ProgressHost* host_ = nullptr;
};

}  // namespace corvata

#endif  // CORVATA_UI_PROGRESS_DIALOG_H_
