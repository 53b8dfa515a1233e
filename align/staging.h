// The staged alignment of a checked source: every selected file copied once into a hidden
// temporary file beside its target, its CRC and hash taken, made durable and compared with what
// the check found, and only when every one agrees put in place all at once through the journal
// (journal.h). A mismatch, a full disk or a stop request leaves the target as it was.
#ifndef CORVATA_ALIGN_STAGING_H_
#define CORVATA_ALIGN_STAGING_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "align/log.h"
#include "align/selection.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/manifest.h"
#include "platform/platform.h"

namespace corvata {

struct StagingResult {
  enum class Outcome { kPlaced, kMismatch, kFull };
  Outcome outcome = Outcome::kPlaced;
  std::vector<std::string> reasons;  // kMismatch: what differs, one line each
  std::size_t aligned = 0;           // kPlaced: put in place
  std::size_t notAligned = 0;        // each logged and shown
  // kPlaced: the exclusive-or of the staged CRCs of the placed files that count in the
  // fingerprint, as Transfer's placedFingerprint.
  std::uint32_t placedFingerprint = 0;
  // kPlaced: the journal could not be removed (logged); the next run finishes and removes it.
  bool journalLeft = false;
};

// "Putting 12 files in place.": said in the log and on the console once staging is done.
std::string PuttingInPlaceText(std::size_t files);
// What a dry run says last of a tree the real run would stage: "Would stage 12 files, then put
// them in place at once."
std::string WouldStageText(std::size_t files);

// Stages the pairs of list below options.targetDir (named and full) and puts them in place:
// each after the transfer's pause and a turn for the user interface, its directory reached
// without following a link (a pair whose path meets one is not aligned, as the transfer says),
// copied with StartCopy and staged (PendingCopy::Stage). Each staged file must be what the check
// read: its CRC the one checkedCrcs holds for its source when the fingerprint counts it, its
// hash and size its manifest entry when there is a manifest, and a source the manifest does not
// list is a mismatch. On a mismatch (kMismatch) or a full disk (kFull, the file said as a
// failed copy) every staged file is removed, with every directory made for the staging, the
// target directory too when this call made it. A stop request does the same and throws
// StopException(); a source that is missing throws CorvataException after the same. Otherwise
// the directories are synced, the journal written, and each staged file renamed in place
// (logged "aligned successfully") whatever stop is asked meanwhile; then the
// journal is removed. A copy that failed of its own is not aligned and does not stop the rest.
// progress hears FileStaged as each pair is staged, PuttingInPlace, then StagedFilePlaced for
// each; a pair that failed, FileDone.
StagingResult StageAndPlace(Platform& platform, Log& log, AlignmentProgress& progress,
                            const AlignmentOptions& options, const AlignedList& list,
                            std::optional<std::uint32_t> verifiedFingerprint,
                            const FileCrcMap* checkedCrcs, const Manifest* manifest);

}  // namespace corvata

#endif  // CORVATA_ALIGN_STAGING_H_
