// What -changed left out and the run must take after all: the pairs whose target does not hold
// what the check vouches for, though its size and time look the same (a target edited in place).
#ifndef CORVATA_ALIGN_LEFT_OUT_H_
#define CORVATA_ALIGN_LEFT_OUT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment_job.h"
#include "align/placed_record.h"
#include "align/record_merge.h"
#include "align/tree_check.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/manifest.h"
#include "fingerprint/tree_manifest.h"
#include "platform/platform.h"

namespace corvata {

// What the left-out targets are compared with.

struct LeftOutCheck {
  const FileCrcMap* checkedCrcs = nullptr;  // the check's CRC of each source file, if it read them
  const Manifest* manifest = nullptr;       // the manifest the source matched, if any
  // The tree was read by the check; false for a staged run, whose sources are read now where no
  // manifest says what they hold.
  bool treeRead = true;
  // What this program placed in the target: a target that stands as placed, holding what it is
  // compared with, is known without a read.
  const PlacedRecord* record = nullptr;
  // For each pair left out, when given: the selection found it vouched for by record a moment
  // ago (Selection::unchangedKnown), so that it is not stat'ed again.
  const std::vector<bool>* vouched = nullptr;
  // Tree not read: the staging's check, into which what each of the others holds is folded as
  // it is found, so that its source is not read again and nothing of it waits for the staging.
  TreeCheck* staging = nullptr;
};

struct LeftOut {
  AlignedList differ;      // to be copied (or staged) after all, in list order
  std::uint32_t same = 0;  // tree read: the exclusive-or of the CRCs of the others that count
  // Each of the others as it stood when it was compared (sorted): what the record keeps of them.
  StandingFiles standing;
};

// Each target the record does not vouch for is read once on the fingerprint's threads and
// compared with its manifest entry, with its source's CRC as the check read it, or (tree not
// read, no manifest) with its source read now; one that cannot be read differs. A source the
// manifest does not list differs when the tree was not read (the staging names it); pairs
// nothing covers are not asked.
LeftOut LeftOutThatDiffer(Platform& platform, const AlignmentJob& job, const AlignedList& unchanged,
                          const LeftOutCheck& check);

}  // namespace corvata

#endif  // CORVATA_ALIGN_LEFT_OUT_H_
