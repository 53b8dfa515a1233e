// The aligner: the one place where the steps of an alignment are put in order (the version gate,
// the fingerprint gate, the selection, the transfer or the staged run, the check of the target).
// Built once with what the steps use; each run reports to progress and the log.
#ifndef CORVATA_ALIGN_ALIGNER_H_
#define CORVATA_ALIGN_ALIGNER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_job.h"
#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "align/alignment_result.h"
#include "align/copy_runner.h"
#include "align/fingerprint_gate.h"
#include "align/log.h"
#include "align/placed_files.h"
#include "align/placed_record.h"
#include "align/program_copy_runners.h"
#include "align/record_merge.h"
#include "align/selection.h"
#include "align/transfer.h"
#include "fingerprint/signed_tree.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

class Aligner {
 public:
  // runners makes the copy runner for each list placed (the working mode hands in
  // MakeCopyRunner; tests an in-line one); gate decides whether the source may be aligned.
  Aligner(Platform& platform, Log& log, AlignmentProgress& progress,
          CopyRunnerFactory runners = MakeCopyRunner, SourceGate gate = CheckSourceFingerprint);

  // Runs the alignment options ask for (the manual page's "What a run does"): kOk, kNotAligned,
  // kFingerprintMismatch (nothing touched) or kAborted (progress.WorkAborted, then AlignErrorText
  // logged and shown). A copy the version gate or the rollback guard refuses does nothing and is
  // kOk. Waits options.startDelay first; ends by logging SummaryText and progress.WorkEnded.
  AlignmentResult Run(const AlignmentOptions& options);

  // Run up to its transfer; then each pair it would copy or move is shown as DryRunLine, in
  // order, with those -changed left out that differ last. Nothing is changed.
  AlignmentResult DryRun(const AlignmentOptions& options);

 private:
  struct Plan;

  bool WaitBeforeStart(const AlignmentOptions& options, AlignmentResult* result);
  void SayPendingJournal(const AlignmentJob& job);
  void CheckSourceDirectory(const AlignmentJob& job);
  bool Prepare(const AlignmentJob& job, bool dryRun, Plan& plan);
  bool JudgeSignedTree(const AlignmentJob& job, const SignedTree& tree, bool dryRun, Plan& plan);
  bool Mismatch(const AlignmentOptions& options, const std::vector<std::string>& reasons);
  std::size_t LockAndFinishJournal(AlignmentJob& job, File* lock, bool create);
  AlignmentOutcome Align(AlignmentJob& job);
  TransferResult RunTransfer(const AlignmentJob& job, const Plan& plan, const AlignedList& list);
  AlignmentOutcome AlignStaged(const AlignmentJob& job, Plan& plan, bool failedBefore);
  void RecordPlaced(const AlignmentJob& job, const Plan& plan, const StandingFiles& standing,
                    PlacedFiles& placed);
  bool RememberSignedTree(const AlignmentJob& job, Plan& plan);
  AlignmentOutcome CheckTarget(const AlignmentJob& job, const Plan& plan, std::uint32_t placed);
  void CheckTopFiles(const AlignmentJob& job, const Plan& plan);
  AlignmentResult Aborted();

  Platform& platform_;
  Log& log_;
  AlignmentProgress& progress_;
  CopyRunnerFactory runners_;
  SourceGate gate_;
};

// The run's closing line: "Aligned 298 of 300 files, 2 not aligned, in 16.2 s." (tenths of a
// second, rounded to the nearest). The files are those handed to the transfer: with -changed, a
// file left out counts only when the verification copied it after all, and the others are said
// before the time: "Aligned 0 of 0 files, 0 not aligned, 12 unchanged, in 0.1 s.".
std::string SummaryText(const AlignmentSummary& summary);

// What a transfer would do with pair: "copy <source> -> <target>", or "move <source> -> <target>",
// each name as PrintableText makes it, so that the line stays one line.
std::string DryRunLine(const AlignedPair& pair, TransferMode mode);

// What a dry run says of a target that holds the journal of a run cut short: "A run cut short
// left its journal in /t; the next run finishes it first."
std::string PendingJournalText(const std::string& targetRoot);

// "Align error." followed by a blank and message, or alone when message is empty.
std::string AlignErrorText(const std::string& message);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNER_H_
