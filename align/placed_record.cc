#include "align/placed_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/tree_manifest.h"
#include "fs/durable_file.h"
#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

constexpr char kMagic[] = "corvata-placed\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
constexpr std::uint32_t kHashKnown = 1u << 31;
constexpr std::uint32_t kCrcKnown = 1u << 30;
constexpr std::uint32_t kDeviceMask = kCrcKnown - 1;
constexpr std::uint8_t kHashFlag = 1;
constexpr std::uint8_t kCrcFlag = 2;
// A record larger than this is no record this program wrote (a billion files' would be less).
constexpr std::uint64_t kMaxRecordBytes = std::uint64_t{1} << 40;

void PutFixed(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutNumber(std::string* out, std::uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Reads the record's bytes from the front; any read past the end, or a number of more than 64
// bits, makes it fail for good.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool failed() const { return failed_; }
  bool atEnd() const { return rest_.empty(); }
  std::string_view Take(std::size_t n) {
    if (failed_ || n > rest_.size()) {
      failed_ = true;
      return {};
    }
    std::string_view taken = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return taken;
  }
  std::uint64_t Fixed(int bytes) {
    const std::string_view taken = Take(static_cast<std::size_t>(bytes));
    std::uint64_t value = 0;
    for (std::size_t i = taken.size(); i-- > 0;) {
      value = (value << 8) | static_cast<std::uint8_t>(taken[i]);
    }
    return value;
  }
  std::uint64_t Number() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::string_view byte = Take(1);
      if (failed_) return 0;
      const auto b = static_cast<std::uint8_t>(byte[0]);
      if (shift == 63 && b > 1) break;
      value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return value;
    }
    failed_ = true;
    return 0;
  }

 private:
  std::string_view rest_;
  bool failed_ = false;
};

std::size_t SharedPrefix(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t n = 0;
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

void PutEntry(std::string* out, std::string_view previous, std::string_view path,
              const PlacedFile& file) {
  const std::size_t shared = SharedPrefix(previous, path);
  PutNumber(out, shared);
  PutNumber(out, path.size() - shared);
  out->append(path.substr(shared));
  PutNumber(out, file.size);
  PutFixed(out, static_cast<std::uint64_t>(file.modifiedNs), 8);
  PutFixed(out, static_cast<std::uint64_t>(file.changedNs), 8);
  PutNumber(out, file.device);
  PutNumber(out, file.inode);
  out->push_back(static_cast<char>((file.hash ? kHashFlag : 0) | (file.crc ? kCrcFlag : 0)));
  if (file.hash) out->append(reinterpret_cast<const char*>(file.hash->data()), file.hash->size());
  if (file.crc) PutFixed(out, *file.crc, 4);
}

// One entry after previous; false when it cannot be read, or does not sort after previous.
bool TakeEntry(Reader& in, std::string* path, PlacedFile* file) {
  const std::uint64_t shared = in.Number();
  const std::uint64_t added = in.Number();
  if (in.failed() || shared > path->size() || added == 0) return false;
  const std::string previous = *path;
  path->resize(static_cast<std::size_t>(shared));
  path->append(in.Take(static_cast<std::size_t>(std::min<std::uint64_t>(added, SIZE_MAX))));
  if (in.failed() || *path <= previous) return false;
  file->size = in.Number();
  file->modifiedNs = static_cast<std::int64_t>(in.Fixed(8));
  file->changedNs = static_cast<std::int64_t>(in.Fixed(8));
  file->device = in.Number();
  file->inode = in.Number();
  const std::string_view flags = in.Take(1);
  if (in.failed() || (flags[0] & ~(kHashFlag | kCrcFlag)) != 0) return false;
  file->hash.reset();
  file->crc.reset();
  if (flags[0] & kHashFlag) {
    const std::string_view hash = in.Take(kFileHashSize);
    if (in.failed()) return false;
    file->hash.emplace();
    std::memcpy(file->hash->data(), hash.data(), kFileHashSize);
  }
  if (flags[0] & kCrcFlag) file->crc = static_cast<std::uint32_t>(in.Fixed(4));
  return !in.failed();
}

// Adds to *record pair's target, placed with crc and standing as info says, holding the hash
// manifest lists for its source. Only what a manifest lists is ever vouched for: a -changed run
// compares the rest with its source, which is read whatever the record says.
void AddPlaced(const AlignmentJob& job, const AlignedPair& pair, std::optional<std::uint32_t> crc,
               const FileInfo& info, const Manifest* manifest, PlacedRecord* record) {
  const std::optional<std::string> path = RecordedPathOf(job.targetRoot, pair.targetPath);
  const ManifestRecord* entry = manifest != nullptr
                                   ? FindManifestEntry(*manifest, job.sourceRoot(), pair.sourcePath)
                                   : nullptr;
  if (!path || entry == nullptr) return;
  PlacedFile file = PlacedFile::StandingAs(info);
  file.hash = entry->hash;
  file.crc = crc;
  record->Add(*path, file);
}

}  // namespace

PlacedFile PlacedFile::StandingAs(const FileInfo& info) {
  PlacedFile file;
  file.size = info.size;
  file.modifiedNs = info.modifiedNs;
  file.changedNs = info.changedNs;
  file.device = info.device;
  file.inode = info.inode;
  return file;
}

bool PlacedFile::StillStands(const FileInfo& info) const {
  // A system that gives no change time cannot tell an edit that kept the size and the
  // modification time: such a record vouches for nothing.
  return info.type == FileType::kRegular && changedNs != 0 && info.size == size &&
         info.modifiedNs == modifiedNs && info.changedNs == changedNs && info.device == device &&
         info.inode == inode;
}

void PlacedRecord::Add(std::string_view path, const PlacedFile& file) {
  std::uint32_t device = 0;
  while (device < devices_.size() && devices_[device] != file.device) ++device;
  if (device == devices_.size()) devices_.push_back(file.device);
  Entry entry{};
  entry.pathStart = paths_.size();
  entry.pathLength = static_cast<std::uint32_t>(path.size());
  entry.deviceAndFlags =
      (device & kDeviceMask) | (file.hash ? kHashKnown : 0) | (file.crc ? kCrcKnown : 0);
  entry.size = file.size;
  entry.modifiedNs = file.modifiedNs;
  entry.changedNs = file.changedNs;
  entry.inode = file.inode;
  entry.crc = file.crc.value_or(0);
  if (file.hash) entry.hash = *file.hash;
  paths_.append(path);
  entries_.push_back(entry);
}

std::string_view PlacedRecord::PathOf(const Entry& entry) const {
  return std::string_view(paths_).substr(entry.pathStart, entry.pathLength);
}

void PlacedRecord::Sort() {
  // Stable, so that of two entries of one path the one added last is the last of its run.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [&](const Entry& a, const Entry& b) { return PathOf(a) < PathOf(b); });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && PathOf(entries_[i]) == PathOf(entries_[i + 1])) continue;
    entries_[kept++] = entries_[i];
  }
  entries_.resize(kept);
}

std::optional<PlacedFile> PlacedRecord::Find(std::string_view path) const {
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), path,
      [&](const Entry& entry, std::string_view key) { return PathOf(entry) < key; });
  if (it == entries_.end() || PathOf(*it) != path) return std::nullopt;
  return FileAt(static_cast<std::size_t>(it - entries_.begin()));
}

std::string_view PlacedRecord::PathAt(std::size_t i) const { return PathOf(entries_[i]); }

PlacedFile PlacedRecord::FileAt(std::size_t i) const {
  const Entry& entry = entries_[i];
  PlacedFile file;
  file.size = entry.size;
  file.modifiedNs = entry.modifiedNs;
  file.changedNs = entry.changedNs;
  file.device = devices_[entry.deviceAndFlags & kDeviceMask];
  file.inode = entry.inode;
  if (entry.deviceAndFlags & kHashKnown) file.hash = entry.hash;
  if (entry.deviceAndFlags & kCrcKnown) file.crc = entry.crc;
  return file;
}

bool PlacedRecord::operator==(const PlacedRecord& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (PathAt(i) != other.PathAt(i) || FileAt(i) != other.FileAt(i)) return false;
  }
  return true;
}

namespace {

// The record's bytes piece by piece, about kPieceBytes at a time, the hash of all that comes
// before it last (a record damaged anywhere, or cut short, is refused): a large record is never
// whole in memory twice.
class RecordPieces {
 public:
  explicit RecordPieces(const PlacedRecord& record) : record_(record) {}

  bool Next(std::string* piece) {
    static constexpr std::size_t kPieceBytes = 64 * 1024;
    piece->clear();
    if (done_) return false;
    if (!begun_) {
      piece->assign(kMagic, kMagicSize);
      PutFixed(piece, kPlacedRecordVersion, 4);
      PutFixed(piece, record_.size(), 8);
      begun_ = true;
    }
    for (; next_ < record_.size() && piece->size() < kPieceBytes; ++next_) {
      PutEntry(piece, previous_, record_.PathAt(next_), record_.FileAt(next_));
      previous_ = record_.PathAt(next_);
    }
    hasher_.Update(piece->data(), piece->size());
    if (next_ == record_.size()) {
      const FileHash sum = hasher_.Finish();
      piece->append(reinterpret_cast<const char*>(sum.data()), sum.size());
      done_ = true;
    }
    return !done_;
  }

 private:
  const PlacedRecord& record_;
  std::size_t next_ = 0;
  bool begun_ = false;
  bool done_ = false;
  std::string_view previous_;
  FileHasher hasher_;
};

}  // namespace

std::string FormatPlacedRecord(const PlacedRecord& record) {
  RecordPieces pieces(record);
  std::string out;
  std::string piece;
  for (bool more = true; more;) {
    more = pieces.Next(&piece);
    out += piece;
  }
  return out;
}

bool ParsePlacedRecord(std::string_view bytes, PlacedRecord* record) {
  *record = PlacedRecord();
  if (bytes.size() < kMagicSize + 12 + kFileHashSize) return false;
  const std::string_view body = bytes.substr(0, bytes.size() - kFileHashSize);
  const FileHash sum = HashBytes(body);
  if (std::memcmp(sum.data(), bytes.data() + body.size(), kFileHashSize) != 0) return false;
  Reader in(body);
  if (in.Take(kMagicSize) != std::string_view(kMagic, kMagicSize)) return false;
  if (in.Fixed(4) != kPlacedRecordVersion) return false;
  const std::uint64_t count = in.Fixed(8);
  // Each entry takes at least 20 bytes: a count beyond that is damage, not a reason to reserve.
  if (count > body.size() / 20) return false;
  PlacedRecord parsed;
  parsed.Reserve(static_cast<std::size_t>(count));
  std::string path;
  for (std::uint64_t i = 0; i < count; ++i) {
    PlacedFile file;
    if (!TakeEntry(in, &path, &file)) return false;
    parsed.Add(path, file);
  }
  if (!in.atEnd()) return false;
  *record = std::move(parsed);
  return true;
}

PlacedRecord ReadPlacedRecord(Platform& platform, const std::string& targetRoot) {
  std::string bytes;
  bool tooLarge = false;
  PlacedRecord record;
  if (ReadWholeFile(platform, JoinPath(targetRoot, kPlacedRecordName), kMaxRecordBytes, &bytes,
                    &tooLarge) == 0 &&
      !tooLarge) {
    ParsePlacedRecord(bytes, &record);
  }
  return record;
}

ErrorCode WritePlacedRecord(Platform& platform, const std::string& targetRoot,
                            const PlacedRecord& record) {
  RecordPieces pieces(record);
  StagedFile staged;
  if (ErrorCode error = StageFile(
          platform, targetRoot, JoinPath(targetRoot, kPlacedRecordName),
          [&](std::string* piece) { return pieces.Next(piece); }, DurableWriting{}, &staged)) {
    return error;
  }
  return CommitFile(platform, staged);
}

std::optional<std::string> RecordedPathOf(const std::string& targetRoot,
                                          const std::string& target) {
  std::optional<std::string> below = PathBelow(targetRoot, target);
  if (!below || below->empty()) return std::nullopt;
  return SlashSeparated(std::move(*below));
}

PlacedRecord MergedRecord(PlacedRecord kept, PlacedRecord placed) {
  // A first deployment keeps nothing, an unchanged tree places nothing: neither is copied.
  if (kept.empty()) return placed;
  if (placed.empty()) return kept;
  PlacedRecord merged;
  merged.Reserve(kept.size() + placed.size());
  std::size_t k = 0;
  std::size_t p = 0;
  while (k < kept.size() || p < placed.size()) {
    if (p == placed.size() || (k < kept.size() && kept.PathAt(k) < placed.PathAt(p))) {
      merged.Add(kept.PathAt(k), kept.FileAt(k));
      ++k;
      continue;
    }
    if (k < kept.size() && kept.PathAt(k) == placed.PathAt(p)) ++k;
    merged.Add(placed.PathAt(p), placed.FileAt(p));
    ++p;
  }
  return merged;
}

PlacedRecord RecordOfPlaced(Platform& platform, const AlignmentJob& job, const AlignedList& list,
                            const std::vector<PlacedPair>& placed, const Manifest* manifest) {
  PlacedRecord record;
  record.Reserve(placed.size());
  // Stat'ed a batch at a time: a FileInfo for every file of a large tree at once would cost
  // more than its record does.
  ForEachBatch(placed.size(), [&](std::size_t start, std::size_t count) {
    std::vector<FileInfo> infos(count);
    std::vector<char> stood(count, 0);
    ParallelFor(count, FingerprintThreads(platform, count), [&](unsigned, std::size_t i) {
      stood[i] = platform.Stat(list.TargetAt(placed[start + i].index), false, &infos[i]) == 0 &&
                 infos[i].type == FileType::kRegular;
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (stood[i])
        AddPlaced(job, list[placed[start + i].index], placed[start + i].crc, infos[i], manifest,
                  &record);
    }
  });
  record.Sort();
  return record;
}

}  // namespace corvata
