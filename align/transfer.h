// The transfer: the selected pairs copied or moved in order, each after a pause and a turn for
// the user interface, with what became of each logged and reported; without a pause, copies
// run side by side on workers and are reported in the same order.
#ifndef CORVATA_ALIGN_TRANSFER_H_
#define CORVATA_ALIGN_TRANSFER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "align/copy_finisher.h"
#include "align/copy_workers.h"
#include "align/log.h"
#include "align/selection.h"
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
  // With a manifest: the files that are not what it lists (their source changed after the
  // check, or was not there for it), each logged; a copy of one was not put in place.
  std::size_t differing = 0;
};

// The note for a person watching that target was not aligned, with the system's text for error:
// "corvata: /t/f not aligned: error code 13 (Permission denied)".
std::string NotAlignedDiagnostic(Platform& platform, const std::string& target, ErrorCode error);

// The same note for a target whose path meets link below the target directory: "corvata: /t/d/f
// not aligned: the path leads through a link (/t/d)."
std::string ThroughLinkDiagnostic(const std::string& target, const std::string& link);

// The same note for a target that another pair's target already is on a file system that ignores
// letter case: "corvata: /t/a.txt not aligned: another source file has the same name but for
// letter case."
std::string CaseTwinDiagnostic(const std::string& target);

class Transfer {
 public:
  // Before each pair it pauses options.pauseBeforeEachFile (no Sleep at all when that is 0).
  // Transfers in options.transferMode, with options.overlapDiskWaits; a verifiedFingerprint of
  // options.sourceDir has every placed file read where it was placed (before its rename, for a
  // copy) into the result's placedFingerprint, but a moved link, which is never read through
  // once moved: it adds what checkedCrcs (the check's CRCs, kept by the caller) hold at or
  // below its source path, and nothing without them. With manifest, the one options.sourceDir
  // matched, every placed file must be what it lists (hash and size): a copy is read back and
  // compared off this thread (CopyFinisher) before its rename, put in place only when it matches,
  // a moved file is read at its new place; a source it does not list (but its three top files)
  // is not copied. Each one that differs counts in the result's differing and is logged and
  // shown. A moved link is not read through: the check read what it leads to.
  Transfer(Platform& platform, Log& log, AlignmentProgress& progress,
           const AlignmentOptions& options, std::optional<std::uint32_t> verifiedFingerprint,
           const FileCrcMap* checkedCrcs = nullptr, const Manifest* manifest = nullptr);

  // Every failure is logged and shown (NotAlignedDiagnostic); a target directory that cannot be
  // made fails its pair with the error of its making. Below options.targetDir (itself may be a
  // link: the user named it) no link is followed: a pair whose path meets one is not aligned,
  // logged and shown as such (ThroughLinkDiagnostic), nothing written or changed through it; a
  // link at the target itself is replaced. A pair whose target is, on a file system that ignores
  // letter case, the file an earlier pair placed under a name that differs from its own only in
  // case is not aligned either (CaseTwinDiagnostic) and changes nothing. progress hears of the
  // start (the pairs and their sources' bytes) and of each pair done, in list order. With a pause
  // of 0 and options.overlapDiskWaits, each copy is made whole on one of CopyWorkers::WorkerCount
  // workers (read, checked, made durable, named), its directory reached on this thread, which
  // alone reports; the copies written wait for one sync of the target's file system before their
  // renames and one after (Platform::SyncFileSystem; where there is none, as on Windows, each
  // worker syncs its own copy), in batches; a stop request lets the copies in flight end, and
  // be named, and starts no more. Throws
  // CorvataException when a source is missing and StopException() on a stop request; what was
  // aligned stays aligned.
  TransferResult Run(const AlignedList& list);

 private:
  struct Pass;
  struct WorkerOutcome;

  bool Counts(const Pass& pass, const std::string& source) const;
  const ManifestEntry* ListedEntry(const Pass& pass, const std::string& source,
                                   bool* unlisted) const;
  void TransferPair(Pass& pass, std::size_t index);
  bool IsCaseTwin(Pass& pass, std::size_t index);
  ErrorCode PrepareTargetDirectory(const std::string& target, std::string* link,
                                   HeldDirectory* held);
  void MovePair(Pass& pass, std::size_t index);
  void CopyPair(Pass& pass, std::size_t index);
  void HandOverFailed(Pass& pass, std::size_t index, ErrorCode error);
  void CopyOnWorker(Pass& pass, std::size_t index, bool counts,
                    const std::optional<ExpectedContent>& expected);
  void WaitForWorkerRoom(Pass& pass);
  std::size_t TakeFromWorkers(Pass& pass, std::chrono::milliseconds wait);
  void SettleInOrder(Pass& pass);
  void MarkEnded(Pass& pass, const CopyWorkers::Done& done);
  void Commit(Pass& pass);
  void SyncNames(Pass& pass);
  void SettleFinished(Pass& pass);
  void SettleAll(Pass& pass);
  void Settle(Pass& pass, std::size_t index, ErrorCode error);

  Platform& platform_;
  Log& log_;
  AlignmentProgress& progress_;
  const TransferMode mode_;
  const bool overlapDiskWaits_;
  const std::chrono::milliseconds pause_;
  const std::string sourceDir_;
  const std::string targetRoot_;  // options.targetDir, full; empty when none was named
  const std::optional<std::uint32_t> verifiedFingerprint_;
  const FileCrcMap* const checkedCrcs_;
  const Manifest* const manifest_;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_TRANSFER_H_
