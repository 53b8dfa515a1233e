// The alignment run: the one place where the steps of an alignment are put in order. It runs
// once, inside the progress window's first tick of timer 1, and ends the window whatever
// happens.
#ifndef CORVATA_ALIGN_ALIGNMENT_RUN_H_
#define CORVATA_ALIGN_ALIGNMENT_RUN_H_

#include <string>

#include "align/alignment_job.h"
#include "platform/platform.h"
#include "ui/progress_host.h"

namespace corvata {

inline constexpr char kDataCorrupted[] = "Data corrupted!";
// Begins the text that reports an aborted run, in the log and on a console; the exception's
// message follows after one blank: "Align error. Copy file /s/a: source not found."
inline constexpr char kAlignError[] = "Align error.";

// In this order: stops timer 1 (so the run never starts twice) and starts timer 2 (the dots);
// verifies job's fingerprint, and on a mismatch shows kDataCorrupted with the error icon (unless
// noMessages), sets exitStatus to 2 and stops there; otherwise lists the files under the option
// "source" into job, has job append its selection to alignedList and, when that holds a pair,
// transfer a copy of it (the transfer sets exitStatus to 1 on a failed copy). Last it ends the
// window with ProgressDialog::kResultOk.
//
// An exception out of any step, of any type, ends the steps: exitStatus becomes 3 (whatever a
// failed copy set before), "Align error." and the exception's message are logged and handed to
// window.ShowDiagnostic, and the window is ended as usual. What was transferred before stays.
void RunAlignment(Platform& platform, ProgressHost& window, AlignmentJob& job,
                  AlignedList& alignedList, bool noMessages);

// "Align error." followed by a blank and message, or alone when message is empty.
std::string AlignErrorText(const std::string& message);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_RUN_H_
