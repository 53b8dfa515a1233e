// The transfer: the selected pairs copied or moved file by file, in order, each after the turn
// before a pair, with what became of each reported in list order (pair_outcome.h) however the
// copy runner made the copies.
#ifndef CORVATA_ALIGN_TRANSFER_H_
#define CORVATA_ALIGN_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_job.h"
#include "align/alignment_progress.h"
#include "align/copy_runner.h"
#include "align/log.h"
#include "align/pair_outcome.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/manifest.h"
#include "platform/platform.h"

namespace corvata {

// What a transfer did with the pairs it was given, when it was not aborted.
struct TransferResult {
  std::size_t aligned = 0;     // copied or moved
  std::size_t notAligned = 0;  // failed, each one logged
  // With a verified fingerprint: the exclusive-or of the CRC-32 of every placed file that counts
  // in the source's fingerprint, each read where it was placed. 0 otherwise.
  std::uint32_t placedFingerprint = 0;
  // With a manifest: the files that are not what it lists, each logged; a copy of one was not
  // put in place.
  std::size_t differing = 0;
};

// What the placed files are checked against, when the source was checked.
struct TransferCheck {
  std::optional<std::uint32_t> verifiedFingerprint;
  const FileCrcMap* checkedCrcs = nullptr;  // with it: the check's CRC of each source file
  const Manifest* manifest = nullptr;       // the one the source matched
};

class Transfer {
 public:
  // runner makes the copies (none is needed for a move).
  Transfer(Platform& platform, Log& log, AlignmentProgress& progress, const AlignmentJob& job,
           CopyRunner* runner, TransferCheck check = {});

  // Copies or moves each pair (README's "What a run does"; the manual page's -move, -changed).
  // Below the target directory no link is followed, and a letter-case twin is not aligned. A
  // verified fingerprint has each placed file read where it was placed; with a manifest a copy
  // is placed only when it is what the manifest lists. Throws CorvataException when a source is
  // missing and StopException() on a stop request; what was aligned stays aligned.
  TransferResult Run(const AlignedList& list);

 private:
  struct Pass;

  bool Counts(const std::string& source) const;
  const ManifestRecord* ListedEntry(const std::string& source, bool* unlisted) const;
  void TransferPair(Pass& pass, std::size_t index);
  bool IsCaseTwin(Pass& pass, std::size_t index);
  void MovePair(Pass& pass, std::size_t index);
  void CopyPair(Pass& pass, std::size_t index);
  std::string TakeOutOfTarget(Pass& pass, std::size_t index);
  void Failed(Pass& pass, std::size_t index, ErrorCode error);
  void SettleAll(Pass& pass);
  void Settle(Pass& pass, const std::vector<CopyOutcome>& outcomes);
  void Settle(Pass& pass, const CopyOutcome& outcome);
  void LeaveTargetWritable(Pass& pass, std::size_t index);

  Platform& platform_;
  Log& log_;
  AlignmentProgress& progress_;
  const AlignmentJob& job_;
  CopyRunner* const runner_;
  const TransferCheck check_;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_TRANSFER_H_
