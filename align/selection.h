// The selection: which files of the source an alignment hands to the transfer, and where each
// one goes.
#ifndef CORVATA_ALIGN_SELECTION_H_
#define CORVATA_ALIGN_SELECTION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "align/alignment_options.h"
#include "align/alignment_progress.h"
#include "align/log.h"
#include "platform/platform.h"

namespace corvata {

struct AlignedPair {
  std::string sourcePath;
  std::string targetPath;
};

using AlignedList = std::vector<AlignedPair>;

struct SourceListing {
  std::vector<std::string> files;
  std::size_t unreadable = 0;  // directories of the source that could not be read, each logged
};

// The files under options.sourceDir: in copy mode links are followed, in move mode every link is
// listed as a file of its own and none is walked, so that a move never reaches outside the
// source; the walk keeps out of options.targetDir (ListFiles' keepOut), and what it leaves out
// for that reason is unreadable too. Each unreadable directory is logged ("<dir> not aligned:
// error code <n>.") and handed to progress.ShowDiagnostic when files are selected at all (move
// mode, or a copy the version gate allowed); a source that does not exist lists nothing and is
// not counted. With checked (a copy whose tree is compared as it is copied), such a directory
// throws as the check's reading of the tree does (ThrowCannotRead): a tree that cannot be read
// in full cannot be checked.
SourceListing ListSourceFiles(Platform& platform, Log& log, AlignmentProgress& progress,
                              const AlignmentOptions& options, bool updateAllowed,
                              bool checked = false);

struct Selection {
  AlignedList pairs;      // for the transfer, each logged "<target> added to aligned list."
  AlignedList unchanged;  // left out by -changed, each logged "<target> unchanged."
};

// A pair for every file of files that lies below options.sourceDir, its target at the same place
// below options.targetDir, in the order of files except that the source's own fingerprint file
// comes last (in the lists and the log); none for a copy the gate refused. With
// onlyChanged in copy mode, a pair whose target is a regular file of the source's size and
// modification time, reached without meeting a link below options.targetDir, is unchanged.
Selection SelectPairs(Platform& platform, Log& log, const AlignmentOptions& options,
                      bool updateAllowed, const std::vector<std::string>& files);

}  // namespace corvata

#endif  // CORVATA_ALIGN_SELECTION_H_
