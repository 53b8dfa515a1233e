// What happens to one pair whichever way it is placed (file by file or staged): how it is
// reported, the turn between two pairs, the letter-case twin check, the link-safe reach of its
// directory and what the run owes each directory it changed.
#ifndef CORVATA_ALIGN_PAIR_OUTCOME_H_
#define CORVATA_ALIGN_PAIR_OUTCOME_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "align/alignment_job.h"
#include "align/alignment_progress.h"
#include "align/alignment_result.h"
#include "align/log.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

// The notes for a person watching that target was not aligned: with the system's text for
// error ("corvata: /t/f not aligned: error code 13 (Permission denied)"), because its path meets
// link below the target directory, or because another pair's target is the same file on a file
// system that ignores letter case.
std::string NotAlignedDiagnostic(Platform& platform, const std::string& target, ErrorCode error);
std::string ThroughLinkDiagnostic(const std::string& target, const std::string& link);
std::string CaseTwinDiagnostic(const std::string& target);

// The turn before each pair: the pause (none when it is 0), the user interface's turn, and
// StopException() when a stop was asked for.
void TurnBeforePair(Platform& platform, AlignmentProgress& progress,
                    std::chrono::milliseconds pause);

// Reports what became of each pair of one list, by its index: the log line, the note, the count
// and the progress. A pair is reported once; a staged pair is drawn when staged (Staged) and
// counted once it is in place or not (Placed).
class PairOutcomes {
 public:
  // Takes each source's size (as it is now: 0 when it cannot be looked at) and tells progress
  // the transfer starts, when list is not empty. summary, when given, counts every pair too,
  // and the list as selected unless selectedLater (then CountSelected does, once).
  PairOutcomes(Platform& platform, Log& log, AlignmentProgress& progress, SourceTree& source,
               const AlignedList& list, AlignmentSummary* summary, bool selectedLater = false);
  void CountSelected();

  void Aligned(std::size_t index, bool logged = true);
  void NotAligned(std::size_t index, ErrorCode error);
  void ThroughLink(std::size_t index, const std::string& link);
  void CaseTwin(std::size_t index);
  // Not what the manifest lists: a copy was not placed; a moved file was taken back out of the
  // target to movedTo (its source, the target's .corvata-removed, or the target itself when
  // neither could be had).
  void NotAsListed(std::size_t index, const std::string* movedTo = nullptr);
  void MovedOntoItself(std::size_t index, const std::string& source);
  void Staged(std::size_t index);
  void Placed(std::size_t index, bool placed, ErrorCode error);
  // A staged file that could not be put in place: its log line is written already.
  void NotPlaced(std::size_t index, ErrorCode error);

  std::size_t aligned() const { return aligned_; }
  std::size_t notAligned() const { return notAligned_; }

 private:
  void Failed(std::size_t index, const std::string& note);
  void Count(bool aligned);
  std::uint64_t SizeAt(std::size_t index) const;

  Platform& platform_;
  Log& log_;
  AlignmentProgress& progress_;
  const AlignedList& list_;
  // Each source's size for the progress, 4 bytes a pair, kept for the whole run: one of
  // kLargeSize or more is kLargeSize here and in large_ whole, by index.
  static constexpr std::uint32_t kLargeSize = UINT32_MAX;
  std::vector<std::uint32_t> sizes_;
  std::vector<std::pair<std::size_t, std::uint64_t>> large_;
  std::size_t aligned_ = 0;
  std::size_t notAligned_ = 0;
  AlignmentSummary* const summary_;
  bool selectedCounted_ = false;
};

// Two source files whose names differ only in letter case have one target where the target's
// file system ignores case: the later would replace the earlier.
class CaseTwins {
 public:
  // The first pair asked of before whose target differs from index's only in ASCII letter
  // case. Asked of one list only, in its order.
  std::optional<std::size_t> Earlier(const AlignedList& list, std::size_t index);

 private:
  // A pair whose folded target's hash another pair's shares: only those can be twins.
  struct Candidate {
    std::uint32_t hash;
    std::uint32_t index;
    bool asked;
    bool operator<(const Candidate& other) const {
      return hash != other.hash ? hash < other.hash : index < other.index;
    }
  };
  void FindCandidates(const AlignedList& list);

  // By hash then index, found at the first question by a pass that holds 4 bytes a pair for
  // its while: what the run keeps is the few pairs that might be twins, not every pair's hash.
  std::vector<Candidate> candidates_;
  bool found_ = false;
};

// True when path (an existing file) is reached by its name with every ASCII letter's case turned.
bool IgnoresCaseAt(Platform& platform, const std::string& path);

// A directory of the target reached for a pair, and held while its files are worked on.
struct ReachedDirectory {
  ErrorCode error = 0;
  std::string link;  // the link met below the target directory, if any (then nothing is held)
  std::string path;  // names the directory, through its handle where the system pins one
  std::shared_ptr<File> held;
};

// The directories of one run's targets: each reached below the target directory without
// following a link, made as needed, its dead runs' temporary files cleared the first time it
// is written to, and synced (with each directory above it, up to the target) when asked.
class TargetDirectories {
 public:
  // Only the directory reached last is kept for the pairs after it (a pair keeps its own
  // ReachedDirectory's handle as long as it needs it): what a run holds open does not grow with
  // the tree.
  TargetDirectories(Platform& platform, const std::string& root);

  // The directory of target, made as needed; with make false a missing one is an error, and the
  // target's name is not checked (CheckRoot): what was staged is reached again to be removed.
  ReachedDirectory Reach(const std::string& target, bool make = true);
  // The path of name in target's directory, reached again as Reach(target, false) reaches it:
  // empty when it cannot be reached, or only through a link. Good until the next Reach.
  std::string PathAgain(const std::string& target, const std::string& name);
  // Called before the first file is written into reached: clears stale temporary files there
  // once, and has it and every directory above it up to the target synced by SyncChanged.
  void WillWrite(const std::string& target, const ReachedDirectory& reached);
  // Has dir (any directory, e.g. a source directory a move emptied) synced by SyncChanged.
  void Changed(const std::string& dir);
  // Syncs every directory changed, in the order first changed; the first error, or 0.
  ErrorCode SyncChanged();
  // Remembers the levels each Reach makes below the root, and whether it made the root.
  void TrackMade() { trackMade_ = true; }
  bool rootMade() const { return rootMade_; }
  // The root was made for this run by its caller: RemoveMade removes it too.
  void RootMadeForTheRun() { rootMade_ = true; }
  // Closes what is held, then removes each directory made (deepest first), the root too.
  void RemoveMade();
  void Release();
  // Throws CorvataException ("The target /t was replaced during the alignment; nothing more was
  // written.") when the target's name no longer leads to the directory first reached.
  void CheckRoot();
  // The target directory through its handle once reached (where the system pins one), else by
  // its name: files of the run's own there (the journal) are reached as its pairs are.
  const std::string& RootPath() const { return rootHeld_ ? rootPath_ : root_; }

 private:
  ErrorCode HoldRoot(bool check);
  ReachedDirectory ReachBelowRoot(const std::string& levels, const std::string& dir, bool make,
                                  bool* pinned);
  void NoteMissingLevels(const std::string& levels);

  Platform& platform_;
  const std::string root_;
  std::string lastDirectory_;
  ReachedDirectory last_;
  std::unordered_set<std::string> written_;
  std::unordered_set<std::string> changedSeen_;
  std::vector<std::string> changed_;
  std::shared_ptr<File> rootHeld_;  // the target directory, opened once
  std::string rootPath_;            // names it through that handle where the system pins one
  bool rootPinned_ = false;
  FileInfo rootInfo_;
  bool trackMade_ = false;
  bool rootMade_ = false;
  std::vector<std::string> made_;
  std::unordered_set<std::string> madeSeen_;
};

// The target directory and those above it may be links, which a run follows as the user named
// them, but only where no other user could have put them: a link owned by the running user or
// root, or one in a directory that nobody else may write (the kernel's rule for protected
// links, kept whatever the machine's setting). Throws CorvataException naming the first other
// link and its owner: exit 3, nothing read or written.
void CheckLinksToTarget(Platform& platform, const std::string& targetRoot);

// Whatever became of a pair, a read-only file at path is made writable, so that the next run can
// replace it (a link is not followed: it is never read-only itself).
void LeaveWritable(Platform& platform, const std::string& path);

}  // namespace corvata

#endif  // CORVATA_ALIGN_PAIR_OUTCOME_H_
