// The alignment run: the one place where the steps of an alignment are put in order. The caller
// hands in what the steps use and gets back what happened; the run never touches anything else.
#ifndef CORVATA_ALIGN_ALIGNMENT_RUN_H_
#define CORVATA_ALIGN_ALIGNMENT_RUN_H_

#include <string>

#include "align/alignment_job.h"
#include "align/alignment_progress.h"
#include "align/alignment_result.h"
#include "align/log.h"
#include "platform/platform.h"

namespace corvata {

inline constexpr char kDataCorrupted[] = "Data corrupted!";
// Begins the text that reports an aborted run, in the log and on a console; the exception's
// message follows after one blank: "Align error. Copy file /s/a: source not found."
inline constexpr char kAlignError[] = "Align error.";
// The abort of a verified alignment whose placed files do not add up to the fingerprint that was
// checked: the source changed while it was copied.
inline constexpr char kSourceChanged[] = "The source changed during the alignment; run it again.";

// In this order: in copy mode, ends as aborted with "Source directory <dir> not found." when
// job.sourceDir does not exist; verifies job's fingerprint, and on a mismatch logs
// kDataCorrupted, shows it with the error icon (unless noMessages) and ends with
// kFingerprintMismatch; otherwise lists the files
// under job.sourceDir into job (AlignmentJob::ListSourceFiles), has job append its selection to
// alignedList and, when that holds a pair, transfer it: kNotAligned when a file failed or a
// directory of the source could not be read, else kOk. A fingerprint check that cannot read the
// tree is no verdict: it throws, and the run ends kAborted before anything is touched.
//
// When the fingerprint was verified and every file was aligned, the run checks that the target
// now holds the fingerprinted tree: the placed files, and the ones -changed left out (by the CRC
// of their targets), must add up to the verified fingerprint. If they do not and files were
// left out, those are copied after all (a target edited in place with its size and time kept)
// and the sum is taken once more; a sum that still differs aborts with kSourceChanged.
//
// An exception out of any step, of any type, ends the steps with kAborted and its message:
// progress.WorkAborted is called, then "Align error." and the message are logged and handed to
// progress.ShowDiagnostic. What was transferred before stays.
//
// Whatever the outcome, the run ends by logging SummaryText of its summary (the log's last line)
// and handing the summary to progress.WorkEnded; result.summary holds it too. The time is taken
// on platform's monotonic clock.
AlignmentResult RunAlignment(Platform& platform, Log& log, AlignmentProgress& progress,
                             AlignmentJob& job, AlignedList& alignedList, bool noMessages);

// What RunAlignment does before its transfer, and decides as it would (kOk, kFingerprintMismatch,
// or kAborted with the abort logged and shown); then, instead of the transfer, each selected
// pair's DryRunLine is shown to the user as information, in order (with -changed, the files it
// leaves out are not listed). Nothing in the source or the
// target is changed and no directory is made; there is no summary.
AlignmentResult DryRunAlignment(Platform& platform, Log& log, AlignmentProgress& progress,
                                AlignmentJob& job, AlignedList& alignedList, bool noMessages);

// The run's closing line: "Aligned 298 of 300 files, 2 not aligned, in 16.2 s." (tenths of a
// second, rounded to the nearest). The files are those handed to the transfer: with -changed, a
// file left out counts only when the verification copied it after all.
std::string SummaryText(const AlignmentSummary& summary);

// What a transfer would do with pair: "copy <source> -> <target>", or "move <source> -> <target>".
std::string DryRunLine(const AlignedPair& pair, TransferMode mode);

// "Align error." followed by a blank and message, or alone when message is empty.
std::string AlignErrorText(const std::string& message);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_RUN_H_
