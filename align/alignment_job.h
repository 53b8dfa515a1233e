// One run as the aligner resolved it once: the pairs it works on, the roots in full, whether a
// copy into a target is staged, the source it reads and the copy runners it is handed. The
// steps take this, never the texts the user typed.
#ifndef CORVATA_ALIGN_ALIGNMENT_JOB_H_
#define CORVATA_ALIGN_ALIGNMENT_JOB_H_

#include <string>
#include <utility>
#include <vector>

#include "align/aligned_list.h"
#include "align/alignment_options.h"
#include "align/alignment_result.h"
#include "align/source_tree.h"
#include "platform/file.h"

namespace corvata {

struct AlignmentJob {
  AlignmentJob(const AlignmentOptions& given, SourceTree& read, std::string target)
      : options(given), source(read), targetRoot(std::move(target)) {}

  const AlignmentOptions& options;
  SourceTree& source;
  const std::string targetRoot;  // full; empty when no target was named
  // Where every pair placed is counted for the run's summary; none, nothing is counted.
  AlignmentSummary* summary = nullptr;
  // The run's lock of its target (target_lock.h), held from the first step that writes there
  // to the run's end; a step that makes the target takes it once it is there. None in tests
  // of a single step.
  File* targetLock = nullptr;
  // The run made the target directory itself (before taking its lock): what it stages is taken
  // back with it.
  bool targetMade = false;

  bool copy() const { return options.transferMode == TransferMode::kCopy; }
  const std::string& sourceRoot() const { return source.Root(); }
  // A copy into a target: staged and put in place at once when the source has something to be
  // checked against (a fingerprint file or a manifest). The one rule for it.
  bool copyIntoTarget() const { return copy() && !targetRoot.empty(); }
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNMENT_JOB_H_
