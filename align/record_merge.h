// The record of the files placed as a run leaves it: what the old record says of the targets
// -changed found standing as recorded, what it found alike by a read, and what the run placed
// over both; entries of paths that are none of these (no longer in the tree) go. Merged as it
// is written, never whole in memory.
#ifndef CORVATA_ALIGN_RECORD_MERGE_H_
#define CORVATA_ALIGN_RECORD_MERGE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "align/placed_files.h"
#include "align/placed_record.h"
#include "platform/platform.h"

namespace corvata {

// What the record keeps of the targets -changed left out and found alike.
struct StandingFiles {
  // For each entry of the record the run read: the target still stands as it says, holding
  // what it was compared with, so the entry is kept as it is (a bit, not a copy of it).
  std::vector<bool> recorded;
  // The others, found alike by a read: as each stood before it was read.
  PlacedFiles read;
};

// The merged record's entries in its order: old's that standing.recorded marks, standing.read's
// and placed's, of a path in more than one the placed file's, else the one read.
class MergedRecordWalk {
 public:
  MergedRecordWalk(const PlacedRecord& old, const StandingFiles& standing,
                   const PlacedFiles& placed);
  MergedRecordWalk(const MergedRecordWalk&) = delete;
  MergedRecordWalk& operator=(const MergedRecordWalk&) = delete;
  bool Next(std::string* path, PlacedFile* file);

 private:
  // One of the three, with its next entry, if any, looked at ahead.
  struct Side {
    RecordEntries next;
    bool more = false;
    std::string path;
    PlacedFile file;
    void Advance() { more = next(&path, &file); }
  };

  PlacedFiles::Walk read_;
  PlacedFiles::Walk placed_;
  Side sides_[3];  // the old record's, the read's, the placed's: a later one stands over another
};

// Writes in targetRoot the merged record (MergedRecordWalk), unless it holds just what old
// does: then the record is left as it is. 0, or the error that kept it from being written.
ErrorCode WriteMergedRecord(Platform& platform, const std::string& targetRoot,
                            const PlacedRecord& old, const StandingFiles& standing,
                            const PlacedFiles& placed);

}  // namespace corvata

#endif  // CORVATA_ALIGN_RECORD_MERGE_H_
