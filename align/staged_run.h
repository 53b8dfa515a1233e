// The staged alignment of a checked source: every selected file copied once into a hidden file
// beside its target and compared with what the check found; only when the whole tree agrees is
// it put in place all at once through the journal (journal.h). A mismatch, a full disk or a
// stop request leaves the target as it was.
#ifndef CORVATA_ALIGN_STAGED_RUN_H_
#define CORVATA_ALIGN_STAGED_RUN_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "align/alignment_job.h"
#include "align/alignment_progress.h"
#include "align/copy_runner.h"
#include "align/journal.h"
#include "align/left_out.h"
#include "align/log.h"
#include "align/pair_outcome.h"
#include "align/selection.h"
#include "align/staged_names.h"
#include "align/tree_check.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/manifest.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_list.h"
#include "fs/text_file.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

struct StagingResult {
  enum class Outcome { kPlaced, kMismatch, kFull, kRefused };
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
  // With manifest: the hash of the manifest's file as the gate verified it. Its copy is made
  // from the source like any other file's, and one that is not what was verified (the source
  // changed since) is a mismatch: nothing is placed.
  std::optional<FileHash> manifestHash;
  // Every file of the source as the listing gave it: each one the fingerprint or the manifest
  // covers is read once, by its staging or, when it is not staged, on its own. Null when every
  // listed file is a pair of selection, which then gives them: a listing that only repeats the
  // selection is let go before the staging.
  const PathList* files = nullptr;
  // What the whole tree must match (of fingerprint and manifest), with the files of the source
  // read already folded in (or known without a read: those -changed left out whose target
  // matches their manifest entry); they are not read again. Required.
  TreeCheck* tree = nullptr;
  // Small top files the gates read in whole (not the manifest): their copies are written from
  // these bytes, which are let go once the copy is staged.
  KeptFiles* kept = nullptr;
  // Logged (LogSelection) once the tree matches, before anything is put in place; without files,
  // its pairs are the files of the source.
  const Selection* selection = nullptr;
  // Asked once the tree matches, before anything is put in place: false takes every staged file
  // back (kRefused; the callee said why). What it throws takes them back too.
  std::function<bool()> mayPlace;
  // Told of each pair of the list put in place, by its index, with the CRC of what was staged.
  std::function<void(std::size_t index, std::uint32_t crc)> placed;
};

class StagedRun {
 public:
  // runner makes the staged copies; check is what the tree must match.
  StagedRun(Platform& platform, Log& log, AlignmentProgress& progress, const AlignmentJob& job,
            CopyRunner& runner, const StagedCheck& check);
  ~StagedRun();

  // Stages each pair of list beside its target (its directory reached without following a link,
  // as the transfer does), reads the rest of check.files, and when the whole tree matches makes
  // it durable, writes the journal and puts every staged file in place, whatever stop is asked
  // meanwhile. On a mismatch, a full disk, a stop request (StopException()) or a source that
  // cannot be read (thrown as the check throws) every staged file and every directory made for
  // the staging are removed. A copy that failed of its own is not aligned and stops nothing.
  StagingResult Run(const AlignedList& list);

 private:
  struct Pair;

  void RunSteps();
  void StageEachPair();
  bool StagePair(std::size_t index);
  void StartStaging(std::size_t index, const ReachedDirectory& directory,
                    const std::string& sourceBelow);
  void TakeFinishedInOrder(const std::vector<CopyOutcome>& outcomes);
  void Ended(CopyOutcome outcome);
  // Keeps of an ended pair's outcome what the run needs once it is taken (Pair).
  void Keep(const CopyOutcome& outcome);
  void KeepEveryEnded();
  // The staged file of an ended pair, by its name alone and its directory reached again; empty
  // when it has none, or it cannot be reached.
  std::string StagedNameOf(std::size_t index) const;
  std::string StagedPathOf(std::size_t index);
  void TakeStaged(std::size_t index, const CopyOutcome& outcome);
  void CompareTree();
  bool MayPlace();
  ErrorCode OpenTheJournal();
  void AppendToJournal(std::size_t index, const CopyOutcome& outcome);
  bool MakeDurable();
  bool WriteTheJournal();
  // *unread: the error of the entries past those read back, if any; *crcs: the CRC of each
  // entry read back, in the journal's order.
  JournalResult PlaceFromTheJournal(ErrorCode* unread, std::deque<std::uint32_t>* crcs);
  void PlaceAndReport();
  void FailEveryStaged(ErrorCode error, const std::string& path);
  void TakeBack();

  Platform& platform_;
  Log& log_;
  AlignmentProgress& progress_;
  const AlignmentJob& job_;
  CopyRunner& runner_;
  const StagedCheck& check_;
  const AlignedList* list_ = nullptr;
  std::optional<PairOutcomes> outcomes_;
  TargetDirectories directories_;
  CaseTwins twins_;
  File lock_;  // of a target directory this run made
  std::vector<Pair> pairs_;
  std::map<std::size_t, CopyOutcome> ended_;  // ended and not yet taken: a few at a time
  StagedNames names_;                         // the staged files' names (Pair::name)
  std::size_t taken_ = 0;  // pairs whose staging ended and was looked at, in list order
  TreeCheck& tree_;        // every file of the tree read so far, compared with the check
  std::vector<std::string> vanished_;
  bool matches_ = true;
  bool unlike_ = false;  // a staged file is not what the manifest lists: staging stopped
  bool full_ = false;    // the disk filled: staging stopped
  JournalWriter journal_;
  bool journalOpened_ = false;
  ErrorCode journalError_ = 0;            // the journal's scratch file could not be written
  std::size_t journaled_ = 0;             // the journal's entries: the pairs journaled
  StagingResult result_;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_STAGED_RUN_H_
