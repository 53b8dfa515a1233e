// The staged alignment of a checked source: every selected file copied once into a hidden
// temporary file beside its target, its CRC and hash taken, made durable and compared with what
// the check found, and only when every one agrees put in place all at once through the journal
// (journal.h). A mismatch, a full disk or a stop request leaves the target as it was.
#ifndef CORVATA_ALIGN_STAGING_H_
#define CORVATA_ALIGN_STAGING_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "align/log.h"
#include "align/selection.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/manifest.h"
#include "fingerprint/tree_manifest.h"
#include "fs/text_file.h"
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

// What a staged alignment compares the source with: its fingerprint file's number, its manifest,
// or both, as the gate found them without reading the tree (GateReading::kTopFiles).
struct StagedCheck {
  std::optional<std::uint32_t> fingerprint;
  const Manifest* manifest = nullptr;
  // Every file of the source as the listing gave it: each one the fingerprint or the manifest
  // covers is read once, by its staging or, when it is not staged, on its own.
  const std::vector<std::string>* files = nullptr;
  // Files of the source read already (or known without a read: those -changed left out whose
  // target matches their manifest entry), by their listed path; they are not read again.
  std::map<std::string, FileDigest> known;
  // Top files the gates read in whole: their copies are written from these bytes.
  const KeptFiles* kept = nullptr;
};

// Stages the pairs of list below options.targetDir (named and full) and puts them in place:
// each after the transfer's pause and a turn for the user interface, its directory reached
// without following a link (a pair whose path meets one is not aligned, as the transfer says),
// copied with StartCopy (from check.kept's bytes when it holds the source) and staged
// (PendingCopy::Stage), its CRC and, with a manifest, its hash and size taken. A staged file
// unlike its manifest entry, or a source the manifest does not list, stops the staging at once.
// Then every other file of check.files is read on the fingerprint's threads, and the whole tree
// must match: every file as its entry lists it and no other, and the exclusive-or of the CRCs
// the fingerprint counts its number. On a mismatch (kMismatch) or a full disk (kFull, the file
// said as a failed copy) every staged file is removed, with every directory made for the
// staging, the target directory too when this call made it. A stop request does the same and
// throws StopException(); a source that cannot be read throws as the check does
// (ThrowCannotRead), one that went missing, when the rest matches all the same,
// CorvataException, both after the same. Otherwise the directories are synced, the journal
// written, and each staged file renamed in place (logged "aligned successfully") whatever stop
// is asked meanwhile; then the journal is removed. A copy that failed of its own is not aligned
// and does not stop the rest. progress hears FileStaged as each pair is staged, PuttingInPlace,
// then StagedFilePlaced for each; a pair that failed, FileDone.
StagingResult StageAndPlace(Platform& platform, Log& log, AlignmentProgress& progress,
                            const AlignmentOptions& options, const AlignedList& list,
                            const StagedCheck& check);

}  // namespace corvata

#endif  // CORVATA_ALIGN_STAGING_H_
