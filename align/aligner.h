// The aligner: the one place where the steps of an alignment are put in order (the version gate,
// the fingerprint gate, the selection, the transfer, the check of the target). Built once with
// what the steps use; each run reports to progress and the log and touches nothing else.
#ifndef CORVATA_ALIGN_ALIGNER_H_
#define CORVATA_ALIGN_ALIGNER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "align/alignment_result.h"
#include "align/fingerprint_gate.h"
#include "align/log.h"
#include "align/selection.h"
#include "platform/platform.h"

namespace corvata {

class Aligner {
 public:
  // gate decides whether the source may be aligned; tests hand in a double.
  Aligner(Platform& platform, Log& log, AlignmentProgress& progress,
          SourceGate gate = CheckSourceFingerprint);

  // Runs the alignment options ask for (README.md, "What a run does"): kOk, kNotAligned when a
  // file failed or a source directory could not be read, kFingerprintMismatch (logged, and
  // shown unless noMessages) with nothing touched, or kAborted when any step threw: then
  // progress.WorkAborted, and AlignErrorText of its message logged and shown as a diagnostic.
  // A copy the version gate refuses does nothing and is kOk; its UpdateRefusal is logged and
  // shown as a diagnostic. A move never asks the gate.
  // When the gate reports a signed tree, the rollback guard judges it (rollback_guard.h) and
  // remembers it before any file is placed: a tree of another name is kFingerprintMismatch, an
  // older one or a replay is refused as the version gate refuses (kOk, nothing done), and a
  // state that cannot be used or written is kAborted.
  // Before anything is read it waits options.startDelay, when it is not 0 (WaitBeforeStart,
  // logged "Waiting 12.3 s before the start."): a stop request then aborts it as above.
  // Ends by logging SummaryText (the log's last line) and calling progress.WorkEnded; the time
  // is taken on the platform's monotonic clock, from the end of the wait.
  AlignmentResult Run(const AlignmentOptions& options);

  // Run up to its transfer, deciding as it would; then each selected pair's DryRunLine is shown
  // as information, in order, followed by those of the pairs -changed left out whose target
  // differs from its source file as checked (the run copies these after the others). Nothing
  // is changed, no directory made, no summary given.
  AlignmentResult DryRun(const AlignmentOptions& options);

 private:
  struct Plan;

  static bool Staged(const AlignmentOptions& options, const Plan& plan);
  bool Prepare(const AlignmentOptions& options, bool dryRun, Plan& plan);
  bool Mismatch(const AlignmentOptions& options, const std::vector<std::string>& reasons);
  AlignmentOutcome Align(const AlignmentOptions& options, std::optional<std::size_t>& unchanged);
  AlignmentOutcome AlignStaged(const AlignmentOptions& options, const Plan& plan,
                               std::optional<std::size_t>& unchanged, bool failedBefore);
  AlignmentOutcome CheckTarget(const AlignmentOptions& options, const Plan& plan,
                               std::uint32_t placed, std::optional<std::size_t>& unchanged);
  void CheckTopFiles(const AlignmentOptions& options, const Plan& plan);
  AlignmentResult Aborted();

  Platform& platform_;
  Log& log_;
  AlignmentProgress& progress_;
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

// "Align error." followed by a blank and message, or alone when message is empty.
std::string AlignErrorText(const std::string& message);

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNER_H_
