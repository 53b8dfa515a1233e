// The selection: which files of the source an alignment hands to the transfer, and where each
// one goes.
#ifndef CORVATA_ALIGN_SELECTION_H_
#define CORVATA_ALIGN_SELECTION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "align/alignment_job.h"
#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "align/log.h"
#include "align/placed_record.h"
#include "fingerprint/manifest.h"
#include "fs/path_list.h"
#include "platform/platform.h"

namespace corvata {

struct SourceListing {
  PathList files;              // full paths, nearly all below the source's root
  std::size_t unreadable = 0;  // directories of the source that could not be read, each logged
};

// The files of job's source: in copy mode links are followed, in move mode every link is listed
// as a file of its own and none is walked, so that a move never reaches outside the source; the
// walk keeps out of the target. Each unreadable directory is logged and shown when files are
// selected at all (a move, or a copy the version gate allowed); a missing source lists nothing.
// With checked (a copy whose tree is compared as it is copied), such a directory throws as the
// check's reading of the tree does (ThrowCannotRead).
SourceListing ListSourceFiles(Platform& platform, Log& log, AlignmentProgress& progress,
                              const AlignmentJob& job, bool updateAllowed, bool checked = false);

struct Selection {
  AlignedList pairs;              // for the transfer: "<target> added to aligned list."
  AlignedList unchanged;          // left out by -changed: "<target> unchanged."
  std::vector<bool> unchangedAt;  // for each file selected, in order: it was left out
  // For each of unchanged: the record vouched that its target holds its manifest entry.
  std::vector<bool> unchangedKnown;
};

// A list made in the order its pairs are added, but with the pairs of the source's fingerprint
// file held back to its end: that file says what the whole target holds, so a transfer cut
// short must not leave it standing over a tree that does not match it.
class FingerprintFileLast {
 public:
  // fingerprintFile: the source's, full; about: how many pairs are to come.
  FingerprintFileLast(std::string fingerprintFile, std::size_t about);
  void Add(AlignedPair pair);
  AlignedList Finish();

 private:
  const std::string fingerprintFile_;
  AlignedList list_;
  std::vector<AlignedPair> last_;
};

// What -changed knows of a pair without asking its source: the manifest the gate checked gives
// the source's size and hash, the record of the files placed the target's.
struct KnownTargets {
  const Manifest* manifest = nullptr;
  const PlacedRecord* record = nullptr;
};

// A pair for every file of files below the source's root, its target at the same place below the
// target's, in the order of files but the source's own fingerprint file last; none for a copy
// the gate refused. With onlyChanged in a copy, a pair whose target, reached without a link below
// the target, stands as the record has it placed holding what the manifest lists, or else is a
// regular file of the source's size and modification time, is unchanged: the first is told
// without a question to the source. When every file becomes a pair, as in the listing of a walked
// tree, the pairs take over the paths of files, which is left empty; otherwise it stays as it was.
Selection SelectPairs(Platform& platform, const AlignmentJob& job, bool updateAllowed,
                      PathList& files, KnownTargets known = {});
inline Selection SelectPairs(Platform& platform, const AlignmentJob& job, bool updateAllowed,
                             PathList&& files, KnownTargets known = {}) {
  return SelectPairs(platform, job, updateAllowed, files, known);
}

// Logs the selection's line for each file, in the order selected: once the tree's check has
// passed, so that a run that finds a mismatch logs only why.
void LogSelection(Log& log, const Selection& selection);

}  // namespace corvata

#endif  // CORVATA_ALIGN_SELECTION_H_
