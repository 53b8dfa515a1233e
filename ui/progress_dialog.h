// The progress window's logic: the program's only main window, a small modal popup whose label
// " Updating common files" grows a row of dots while the work runs. It also starts the work: its
// first tick of timer 1, 50 ms after the window opened, runs the work it was handed once, and
// then ends the window. The About box is offered in the window's menu.
//
// Below the label the window shows how far the transfer is (a bar and a line: "12 of 300 files,
// about 15 s left"), which this class works out from what the work reports, on the host's clock.
//
// The window itself (widgets, timers, event loop) belongs to a front end, reached through
// ProgressHost; this class reacts to the window's events. What the work is, and what it found,
// belongs to whoever hands it in.
#ifndef CORVATA_UI_PROGRESS_DIALOG_H_
#define CORVATA_UI_PROGRESS_DIALOG_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "align/transfer.h"
#include "align/alignment_progress.h"
#include "ui/progress_estimate.h"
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

  // What the window's modal run returns once the work has run, whatever its outcome: the work
  // keeps its outcome itself.
  static constexpr int kResultOk = 1;

  // The work runs on the window's thread, with the window as its progress interface: the dots
  // move and the About box opens while it pumps, and the bar moves as files are done.
  using Work = std::function<void(AlignmentProgress& progress)>;

  explicit ProgressDialog(Work work) : work_(std::move(work)), relay_(*this) {}
  ProgressDialog(const ProgressDialog&) = delete;
  ProgressDialog& operator=(const ProgressDialog&) = delete;

  // Runs the window modally in host until the work has run and the window has ended; returns
  // what host.RunModal returns (kResultOk, or what a front end says when it had no window).
  int DoModal(ProgressHost& host);

  // The handlers, called by the host while DoModal runs.
  // Adds the About entry to the window's menu, sets the icon and starts timer 1. Returns true.
  bool OnInitDialog();
  // Timer 1: stops itself (so the work never starts twice), starts timer 2 (the dots), runs the
  // work and ends the window with kResultOk. Timer 2: one more dot. Any other timer: nothing.
  void OnTimer(int id);
  // A command whose identifier, without its four lowest bits, is kAboutCommand opens the About
  // box; any other one gets the window's default handling.
  void OnSysCommand(int command);

  // The label after one tick of the dot timer, given the label before it.
  static std::string NextLabel(std::string label);

  int icon = kProgramIcon;

 private:
  ProgressHost& host();

  // The work's progress interface: the host's, with the transfer's figures worked out on the
  // way to its window.
  class Relay : public AlignmentProgress {
   public:
    explicit Relay(ProgressDialog& dialog) : dialog_(dialog) {}
    void PumpMessages() override { dialog_.host().PumpMessages(); }
    bool StopRequested() override { return dialog_.host().StopRequested(); }
    void ShowMessage(const std::string& text, MessageIcon kind) override {
      dialog_.host().ShowMessage(text, kind);
    }
    void ShowDiagnostic(const std::string& text) override { dialog_.host().ShowDiagnostic(text); }
    void TransferStarting(std::size_t files, std::uint64_t bytes) override;
    void FileDone(std::uint64_t bytes, bool aligned) override;
    void WorkAborted() override { dialog_.host().WorkAborted(); }
    void WorkEnded(const AlignmentSummary& summary) override { dialog_.host().WorkEnded(summary); }

   private:
    ProgressDialog& dialog_;
  };

  Work work_;
  ProgressHost* host_ = nullptr;
  Relay relay_;
  ProgressEstimate estimate_{kPauseBeforeEachFile};
};

}  // namespace corvata

#endif  // CORVATA_UI_PROGRESS_DIALOG_H_
