#include "align/record_merge.h"

#include <cstdint>
#include <utility>

namespace corvata {
namespace {

// The entries of old that recorded marks, in old's order.
RecordEntries KeptOf(const PlacedRecord& old, const std::vector<bool>& recorded) {
  return [&old, &recorded, next = std::size_t{0}](std::string* path, PlacedFile* file) mutable {
    while (next < old.size() && !(next < recorded.size() && recorded[next])) ++next;
    if (next == old.size()) return false;
    path->assign(old.PathAt(next));
    *file = old.FileAt(next++);
    return true;
  };
}

RecordEntries EntriesOf(PlacedFiles::Walk& walk) {
  return [&walk](std::string* path, PlacedFile* file) { return walk.Next(path, file); };
}

}  // namespace

MergedRecordWalk::MergedRecordWalk(const PlacedRecord& old, const StandingFiles& standing,
                                   const PlacedFiles& placed)
    : read_(standing.read), placed_(placed) {
  sides_[0].next = KeptOf(old, standing.recorded);
  sides_[1].next = EntriesOf(read_);
  sides_[2].next = EntriesOf(placed_);
  for (Side& side : sides_) side.Advance();
}

bool MergedRecordWalk::Next(std::string* path, PlacedFile* file) {
  Side* least = nullptr;
  for (Side& side : sides_) {
    if (side.more && (least == nullptr || side.path <= least->path)) least = &side;
  }
  if (least == nullptr) return false;
  *path = std::move(least->path);
  *file = least->file;
  for (Side& side : sides_) {
    if (&side != least && side.more && side.path == *path) side.Advance();
  }
  least->Advance();
  return true;
}

ErrorCode WriteMergedRecord(Platform& platform, const std::string& targetRoot,
                            const PlacedRecord& old, const StandingFiles& standing,
                            const PlacedFiles& placed) {
  // A first walk counts the entries, which the record's header gives before them, and sees
  // whether they are old's: an unchanged tree's record is not written again.
  std::uint64_t count = 0;
  bool same = true;
  std::string path;
  PlacedFile file;
  for (MergedRecordWalk walk(old, standing, placed); walk.Next(&path, &file); ++count) {
    same = same && count < old.size() && old.PathAt(count) == path && old.FileAt(count) == file;
  }
  if (same && count == old.size()) return 0;
  MergedRecordWalk walk(old, standing, placed);
  return WritePlacedRecord(platform, targetRoot, count,
                           [&](std::string* p, PlacedFile* f) { return walk.Next(p, f); });
}

}  // namespace corvata
