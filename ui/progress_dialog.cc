#include "ui/progress_dialog.h"

#include <cassert>

#include "ui/about_dialog.h"

namespace corvata {

std::chrono::milliseconds ProgressHost::RunDelay() const { return ProgressDialog::kRunDelay; }

int ProgressDialog::DoModal(ProgressHost& host) {
  host_ = &host;
  int result = host.RunModal(*this);
  host_ = nullptr;
  return result;
}

ProgressHost& ProgressDialog::host() {
  // The handlers run only inside DoModal, which is the one place that sets the host.
  assert(host_ != nullptr);
  return *host_;
}

bool ProgressDialog::OnInitDialog() {
  // A window without a menu simply has no About entry; the icon and the run are set up anyway.
  host().AddAboutEntry(kAboutEntryText, kAboutCommand);
  host().SetIcon(icon);
  host().StartTimer(kRunTimer, host().RunDelay());
  return true;
}

void ProgressDialog::OnTimer(int id) {
  if (id == kRunTimer) {
    host().StopTimer(kRunTimer);
    host().StartTimer(kDotTimer, kDotPeriod);
    // Whatever the work does, the window must end: one left open would hang the program.
    if (work_) work_(relay_);
    host().EndWindow(kResultOk);
  } else if (id == kDotTimer) {
    // The label is read back each time, so the animation goes on from whatever it shows.
    host().SetLabelText(NextLabel(host().LabelText()));
  }
}

void ProgressDialog::OnSysCommand(int command) {
  if ((command & 0xFFF0) == kAboutCommand) {
    AboutDialog about;
    about.DoModal(host());
  } else {
    host().DefaultSystemCommand(command);
  }
}

void ProgressDialog::Relay::TransferStarting(std::size_t files, std::uint64_t bytes) {
  dialog_.estimate_.Start(files, bytes, dialog_.host().NowMillis());
  dialog_.host().ShowProgress(dialog_.estimate_.figures());
}

void ProgressDialog::Relay::FileDone(std::uint64_t bytes, bool) {
  dialog_.estimate_.FileDone(bytes, dialog_.host().NowMillis());
  dialog_.host().ShowProgress(dialog_.estimate_.figures());
}

std::string ProgressDialog::NextLabel(std::string label) {
  label.push_back('.');
  if (label.size() > kMaxLabelLength) label = kRestartedLabelText;
  return label;
}

}  // namespace corvata
