#include "align/placed_record.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fs/durable_file.h"
#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

constexpr char kMagic[] = "corvata-placed\n";
constexpr std::size_t kMagicSize = sizeof kMagic - 1;
// An entry's mark: these, and its device's index in the bits above them while there are few.
constexpr std::uint8_t kHashKnown = 1;
constexpr std::uint8_t kCrcKnown = 2;
constexpr std::uint8_t kOwnPath = 4;  // the path is in paths_, not the manifest's
constexpr std::uint8_t kOwn = 8;  // the size, hash and CRC are in own_, not the manifest's
constexpr int kMarkDeviceShift = 4;
constexpr std::uint32_t kMarkDevices = 16;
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
// bits, makes it fail for good. A read past the end alone is told apart (ranOut): the bytes that
// follow may still be to come.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool failed() const { return failed_; }
  bool ranOut() const { return ranOut_; }
  bool atEnd() const { return rest_.empty(); }
  std::size_t left() const { return rest_.size(); }
  std::string_view Take(std::size_t n) {
    if (failed_ || n > rest_.size()) {
      ranOut_ = ranOut_ || !failed_;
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
  bool ranOut_ = false;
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

// One entry after previous into *path and *file; false when it cannot be read (in.ranOut(): not
// yet, its end is still to come), or does not sort after previous.
bool TakeEntry(Reader& in, std::string_view previous, std::string* path, PlacedFile* file) {
  const std::uint64_t shared = in.Number();
  const std::uint64_t added = in.Number();
  if (in.failed() || shared > previous.size() || added == 0) return false;
  const std::string_view tail =
      in.Take(static_cast<std::size_t>(std::min<std::uint64_t>(added, SIZE_MAX)));
  if (in.failed()) return false;
  path->assign(previous.substr(0, static_cast<std::size_t>(shared)));
  path->append(tail);
  if (*path <= previous) return false;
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

void PlacedRecord::Reserve(std::size_t entries) {
  entries_.reserve(entries_.size() + entries);
  marks_.reserve(marks_.size() + entries);
}

void PlacedRecord::Add(std::string_view path, const PlacedFile& file) {
  std::uint32_t device = 0;
  while (device < devices_.size() && devices_[device] != file.device) ++device;
  if (device == devices_.size()) devices_.push_back(file.device);
  // A target of more file systems than a mark tells gives every entry its device's index apart.
  if (deviceOf_.empty() && device >= kMarkDevices) {
    deviceOf_.reserve(entries_.capacity());
    for (const std::uint8_t mark : marks_) deviceOf_.push_back(mark >> kMarkDeviceShift);
  }
  std::uint8_t mark = (file.hash ? kHashKnown : 0) | (file.crc ? kCrcKnown : 0);
  if (deviceOf_.empty()) {
    mark |= static_cast<std::uint8_t>(device << kMarkDeviceShift);
  } else {
    deviceOf_.push_back(device);
  }
  Entry entry{};
  entry.modifiedNs = file.modifiedNs;
  entry.changedNs = file.changedNs;
  entry.inode = file.inode;
  entry.crc = file.crc.value_or(0);
  const std::optional<std::size_t> listed = listed_ ? listed_->Find(path) : std::nullopt;
  if (listed) {
    entry.path = static_cast<std::uint32_t>(*listed);
  } else {
    mark |= kOwnPath;
    entry.path = static_cast<std::uint32_t>(paths_.size());
    paths_.Add(path);
  }
  // Nearly every entry holds the size and hash its manifest entry lists: only the others keep
  // theirs.
  const ManifestRecord* record = listed ? &listed_->RecordAt(*listed) : nullptr;
  if (record == nullptr || record->size != file.size || (file.hash && record->hash != *file.hash)) {
    mark |= kOwn;
    own_.push_back({file.hash.value_or(FileHash{}), file.size, entry.crc});
    entry.crc = static_cast<std::uint32_t>(own_.size() - 1);
  }
  entries_.push_back(entry);
  marks_.push_back(mark);
}

std::uint32_t PlacedRecord::DeviceAt(std::size_t i) const {
  return deviceOf_.empty() ? marks_[i] >> kMarkDeviceShift : deviceOf_[i];
}

void PlacedRecord::Sort() {
  // Stable, so that of two entries of one path the one added last is the last of its run. A
  // record read from its file is sorted already, and is not copied. Paths and hashes kept
  // apart stay where they are: the entries say where.
  std::vector<std::uint32_t> order(size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return PathAt(a) < PathAt(b); });
  bool sorted = true;
  for (std::size_t i = 0; i < order.size() && sorted; ++i) {
    sorted = order[i] == i && (i + 1 == order.size() || PathAt(i) != PathAt(i + 1));
  }
  if (sorted) return;
  std::vector<Entry> entries;
  std::vector<std::uint8_t> marks;
  std::vector<std::uint32_t> deviceOf;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && PathAt(order[i]) == PathAt(order[i + 1])) continue;
    entries.push_back(entries_[order[i]]);
    marks.push_back(marks_[order[i]]);
    if (!deviceOf_.empty()) deviceOf.push_back(deviceOf_[order[i]]);
  }
  entries_ = std::move(entries);
  marks_ = std::move(marks);
  deviceOf_ = std::move(deviceOf);
}

std::optional<PlacedFile> PlacedRecord::Find(std::string_view path) const {
  const std::optional<std::size_t> at = IndexOf(path);
  if (!at) return std::nullopt;
  return FileAt(*at);
}

std::optional<std::size_t> PlacedRecord::IndexOf(std::string_view path) const {
  std::size_t low = 0;
  std::size_t high = size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (PathAt(middle) < path) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == size() || PathAt(low) != path) return std::nullopt;
  return low;
}

std::string_view PlacedRecord::PathAt(std::size_t i) const {
  const Entry& entry = entries_[i];
  return marks_[i] & kOwnPath ? paths_[entry.path] : listed_->PathAt(entry.path);
}

PlacedFile PlacedRecord::FileAt(std::size_t i) const {
  const Entry& entry = entries_[i];
  PlacedFile file;
  file.modifiedNs = entry.modifiedNs;
  file.changedNs = entry.changedNs;
  file.device = devices_[DeviceAt(i)];
  file.inode = entry.inode;
  const std::uint8_t mark = marks_[i];
  const Own* own = mark & kOwn ? &own_[entry.crc] : nullptr;
  file.size = own ? own->size : listed_->RecordAt(entry.path).size;
  if (mark & kHashKnown) file.hash = own ? own->hash : listed_->RecordAt(entry.path).hash;
  if (mark & kCrcKnown) file.crc = own ? own->crc : entry.crc;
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
// whole in memory, and its entries need not be either.
class RecordPieces {
 public:
  RecordPieces(std::uint64_t count, RecordEntries next) : count_(count), next_(std::move(next)) {}

  bool Next(std::string* piece) {
    static constexpr std::size_t kPieceBytes = 64 * 1024;
    piece->clear();
    if (done_) return false;
    if (!begun_) {
      piece->assign(kMagic, kMagicSize);
      PutFixed(piece, kPlacedRecordVersion, 4);
      PutFixed(piece, count_, 8);
      begun_ = true;
    }
    // Entries that end before the count leave a record cut short, which no reader trusts.
    for (; written_ < count_ && piece->size() < kPieceBytes && next_(&path_, &file_); ++written_) {
      PutEntry(piece, previous_, path_, file_);
      std::swap(previous_, path_);
    }
    hasher_.Update(piece->data(), piece->size());
    if (written_ == count_ || piece->size() < kPieceBytes) {
      const FileHash sum = hasher_.Finish();
      piece->append(reinterpret_cast<const char*>(sum.data()), sum.size());
      done_ = true;
    }
    return !done_;
  }

 private:
  const std::uint64_t count_;
  const RecordEntries next_;
  std::uint64_t written_ = 0;
  bool begun_ = false;
  bool done_ = false;
  std::string previous_;
  std::string path_;
  PlacedFile file_;
  FileHasher hasher_;
};

// The entries of record in its order.
RecordEntries EntriesOf(const PlacedRecord& record) {
  return [&record, next = std::size_t{0}](std::string* path, PlacedFile* file) mutable {
    if (next == record.size()) return false;
    path->assign(record.PathAt(next));
    *file = record.FileAt(next++);
    return true;
  };
}

}  // namespace

std::string FormatPlacedRecord(const PlacedRecord& record) {
  RecordPieces pieces(record.size(), EntriesOf(record));
  std::string out;
  std::string piece;
  for (bool more = true; more;) {
    more = pieces.Next(&piece);
    out += piece;
  }
  return out;
}

PlacedRecordParser::PlacedRecordParser(std::uint64_t expectedBytes, const ManifestEntries* listed)
    : expectedBytes_(expectedBytes), listed_(listed), parsed_(listed) {}

void PlacedRecordParser::Add(std::string_view piece) {
  if (failed_) return;
  // The last kFileHashSize bytes seen may be the closing hash: they are held back, and what
  // comes before them is the body, hashed and parsed.
  if (tail_.size() + piece.size() <= kFileHashSize) {
    tail_.append(piece);
    return;
  }
  const std::size_t body = tail_.size() + piece.size() - kFileHashSize;
  const std::size_t fromTail = std::min(body, tail_.size());
  TakeBody(std::string_view(tail_).substr(0, fromTail));
  TakeBody(piece.substr(0, body - fromTail));
  tail_.erase(0, fromTail);
  tail_.append(piece.substr(body - fromTail));
}

void PlacedRecordParser::TakeBody(std::string_view bytes) {
  if (bytes.empty() || failed_) return;
  hasher_.Update(bytes.data(), bytes.size());
  pending_.append(bytes);
  Reader in(pending_);
  if (!count_) {
    const std::string_view magic = in.Take(kMagicSize);
    const std::uint64_t version = in.Fixed(4);
    const std::uint64_t count = in.Fixed(8);
    if (in.ranOut()) return;  // the header is not all here yet
    if (magic != std::string_view(kMagic, kMagicSize) || version != kPlacedRecordVersion) {
      failed_ = true;
      return;
    }
    count_ = count;
    // Each entry takes at least 20 bytes: a count beyond that is damage, not a reason to reserve.
    parsed_.Reserve(static_cast<std::size_t>(std::min(count, expectedBytes_ / 20)));
  }
  std::string path;
  PlacedFile file;
  while (!failed_ && !in.atEnd()) {
    Reader entry = in;
    if (taken_ == *count_ || !TakeEntry(entry, previous_, &path, &file)) {
      // An entry whose end is still to come waits for it; an entry past the count is damage.
      failed_ = taken_ == *count_ || !entry.ranOut();
      break;
    }
    parsed_.Add(path, file);
    std::swap(previous_, path);
    ++taken_;
    in = entry;
  }
  pending_.erase(0, pending_.size() - in.left());
}

bool PlacedRecordParser::Finish(PlacedRecord* record) {
  *record = PlacedRecord(listed_);
  if (failed_ || !count_ || taken_ != *count_ || !pending_.empty() ||
      tail_.size() != kFileHashSize) {
    return false;
  }
  const FileHash sum = hasher_.Finish();
  if (std::memcmp(sum.data(), tail_.data(), kFileHashSize) != 0) return false;
  *record = std::move(parsed_);
  return true;
}

bool ParsePlacedRecord(std::string_view bytes, PlacedRecord* record) {
  PlacedRecordParser parser(bytes.size());
  // In pieces as a file is read, so that the parser does not hold a copy of all of it.
  for (std::size_t at = 0; at < bytes.size(); at += kReadPieceBytes) {
    parser.Add(bytes.substr(at, kReadPieceBytes));
  }
  return parser.Finish(record);
}

PlacedRecord ReadPlacedRecord(Platform& platform, const std::string& targetRoot,
                              const ManifestEntries* listed) {
  std::uint64_t size = 0;
  bool tooLarge = false;
  std::optional<PlacedRecordParser> parser;
  // Parsed as it is read: a record of a whole tree is never in memory as bytes.
  const ErrorCode error = ReadInPieces(
      platform, JoinPath(targetRoot, kPlacedRecordName), kMaxRecordBytes,
      [&](std::string_view piece) {
        if (!parser) parser.emplace(size, listed);
        parser->Add(piece);
      },
      &tooLarge, &size);
  PlacedRecord record(listed);
  if (error == 0 && !tooLarge) {
    if (!parser) parser.emplace(0, listed);  // an empty file, which is no record
    parser->Finish(&record);
  }
  return record;
}

ErrorCode WritePlacedRecord(Platform& platform, const std::string& targetRoot,
                            const PlacedRecord& record) {
  return WritePlacedRecord(platform, targetRoot, record.size(), EntriesOf(record));
}

ErrorCode WritePlacedRecord(Platform& platform, const std::string& targetRoot, std::uint64_t count,
                            const RecordEntries& next) {
  RecordPieces pieces(count, next);
  StagedFile staged;
  if (ErrorCode error = StageFile(
          platform, targetRoot, JoinPath(targetRoot, kPlacedRecordName),
          [&](std::string* piece) { return pieces.Next(piece); }, DurableWriting{}, &staged)) {
    return error;
  }
  return CommitFile(platform, staged);
}

std::optional<std::string> RecordedPathOf(const std::string& targetRoot, const std::string& target,
                                          const PathSyntax& syntax) {
  std::optional<std::string> below = PathBelow(targetRoot, target, syntax);
  if (!below || below->empty()) return std::nullopt;
  return SlashSeparated(std::move(*below), syntax);
}

}  // namespace corvata
