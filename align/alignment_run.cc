#include "align/alignment_run.h"

#include <exception>
#include <new>
#include <vector>

#include "align/corvata_exception.h"
#include "app/globals.h"
#include "fs/list_files.h"
#include "ui/progress_dialog.h"

namespace corvata {
namespace {

// The steps that may throw. False when the fingerprint did not match.
bool VerifyAndTransfer(Platform& platform, ProgressHost& window, AlignmentJob& job,
                       AlignedList& alignedList, bool noMessages) {
  if (!job.VerifyFingerprint(platform)) {
    if (!noMessages) window.ShowMessage(kDataCorrupted, MessageIcon::kError);
    exitStatus = 2;
    return false;
  }
  std::vector<std::string> files;
  ListFiles(platform, optionTable.Lookup("source"), files, true);
  job.SetSourceFiles(std::move(files));
  job.BuildAlignedList(platform, alignedList);
  if (!alignedList.empty()) job.TransferFiles(platform, window, alignedList);
  return true;
}

void ReportAbort(ProgressHost& window, const std::string& message) {
  exitStatus = 3;
  std::string text = AlignErrorText(message);
  logFile.Write("%s", text.c_str());
  window.ShowDiagnostic(text);
}

}  // namespace

std::string AlignErrorText(const std::string& message) {
  return message.empty() ? std::string(kAlignError) : std::string(kAlignError) + " " + message;
}

void RunAlignment(Platform& platform, ProgressHost& window, AlignmentJob& job,
                  AlignedList& alignedList, bool noMessages) {
  window.StopTimer(ProgressDialog::kRunTimer);
  window.StartTimer(ProgressDialog::kDotTimer, ProgressDialog::kDotPeriod);
  // Whatever fails, the window must end: a run that leaves it open would hang the program.
  try {
    VerifyAndTransfer(platform, window, job, alignedList, noMessages);
  } catch (const KVT7::Exception& e) {
    ReportAbort(window, e.GetMessageText());
  } catch (const std::bad_alloc&) {
    ReportAbort(window, "Out of memory.");
  } catch (const std::exception& e) {
    ReportAbort(window, e.what());
  } catch (...) {
    ReportAbort(window, "Unknown error.");
  }
  window.EndWindow(ProgressDialog::kResultOk);
}

}  // namespace corvata
