// The record of the files this program placed in a target, kept in its top directory under
// kPlacedRecordName: for each, how it stood right after its placing (size, modification and
// change times, file id) and what it held (the manifest's hash, the CRC when the run took it).
// A target that still stands so holds what was placed: nobody can set a change time back.
// Entries are kept sorted by path; doc/formats.md gives the file's format.
#ifndef CORVATA_ALIGN_PLACED_RECORD_H_
#define CORVATA_ALIGN_PLACED_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fingerprint/file_hash.h"
#include "fingerprint/manifest_entries.h"
#include "fs/path_syntax.h"
#include "fs/path_table.h"
#include "platform/platform.h"

namespace corvata {

// The version of the record's format this program writes and reads.
inline constexpr std::uint32_t kPlacedRecordVersion = 1;

struct PlacedFile {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::optional<FileHash> hash;      // the manifest's hash of the bytes placed
  std::optional<std::uint32_t> crc;  // their CRC-32, when the run took it
  bool operator==(const PlacedFile&) const = default;

  // A file as info, a fresh Stat of it without following a link, says it stands: its times
  // and id only, to be given what it holds.
  static PlacedFile StandingAs(const FileInfo& info);
  // True when info is of a regular file that still stands as this one was placed.
  bool StillStands(const FileInfo& info) const;
};

class PlacedRecord {
 public:
  // listed: the manifest the run checked, if any, which must outlive the record: an entry of a
  // path it lists keeps no copy of the path, nor of the hash when it is the listed one.
  explicit PlacedRecord(const ManifestEntries* listed = nullptr) : listed_(listed) {}
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Adds path (below the target, '/' between levels) in any order; Sort before Find.
  void Add(std::string_view path, const PlacedFile& file);
  // Makes room for entries more, so that a record of a whole tree grows once, not by doubling.
  void Reserve(std::size_t entries);
  // Sorts by the bytes of the paths; of a path added twice the last one stays.
  void Sort();
  // The entry of path, by a binary search of the sorted record, and where it lies in it.
  std::optional<PlacedFile> Find(std::string_view path) const;
  std::optional<std::size_t> IndexOf(std::string_view path) const;
  std::string_view PathAt(std::size_t i) const;
  PlacedFile FileAt(std::size_t i) const;
  bool operator==(const PlacedRecord& other) const;

 private:
  // 32 bytes a file and a byte apart, its path, size and hash the manifest's when it lists
  // them, which it does for nearly every file: a million files' record is held at once without a
  // copy of a path or a hash a file, a node or a string of its own, and grows without doubling.
  struct Entry {
    std::int64_t modifiedNs;
    std::int64_t changedNs;
    std::uint64_t inode;
    std::uint32_t path;  // the entry's index in listed_, or (kOwnPath) in paths_
    std::uint32_t crc;   // or, with kOwn, an index into own_, which keeps it
  };
  static_assert(sizeof(Entry) == 32);
  // The size and hash of an entry that are not the listed ones (or that nothing lists), and
  // its CRC.
  struct Own {
    FileHash hash;
    std::uint64_t size;
    std::uint32_t crc;
  };

  std::uint32_t DeviceAt(std::size_t i) const;

  const ManifestEntries* listed_;
  PathTable paths_;           // the paths listed_ does not list
  std::vector<Own> own_;      // the sizes and hashes that are not the listed ones
  std::vector<Entry> entries_;
  // Of each entry: what it knows and where its path and hash are kept, and its device's index in
  // devices_ while the record spans few (a byte tells 16)...
  std::vector<std::uint8_t> marks_;
  // ...or, once it spans more, the index of each entry's here.
  std::vector<std::uint32_t> deviceOf_;
  std::vector<std::uint64_t> devices_;  // the few file systems a target spans
};

// The record's bytes, and back: false, with *record empty, for bytes that are no record of this
// version or that are damaged anywhere (a record trusted in part could vouch for a wrong file).
std::string FormatPlacedRecord(const PlacedRecord& record);
bool ParsePlacedRecord(std::string_view bytes, PlacedRecord* record);

// ParsePlacedRecord of bytes given piece by piece, as the record's file is read, cut anywhere:
// each entry is taken as soon as its last byte has come, and the hash over the body is checked
// at the end, so that the record is never whole in memory as bytes, yet is trusted only whole.
class PlacedRecordParser {
 public:
  // expectedBytes: the record's size as far as known (0 when not), which bounds the room made
  // for entries before they come; listed: as for PlacedRecord.
  explicit PlacedRecordParser(std::uint64_t expectedBytes = 0,
                              const ManifestEntries* listed = nullptr);
  PlacedRecordParser(const PlacedRecordParser&) = delete;
  PlacedRecordParser& operator=(const PlacedRecordParser&) = delete;
  // The next bytes of the record.
  void Add(std::string_view piece);
  // Once the last piece is added: the record into *record, or false with it empty.
  bool Finish(PlacedRecord* record);

 private:
  void TakeBody(std::string_view bytes);

  const std::uint64_t expectedBytes_;
  const ManifestEntries* const listed_;
  bool failed_ = false;
  std::string tail_;     // the last bytes seen, which may be the closing hash
  std::string pending_;  // the body's bytes hashed, of an entry (or the header) not yet whole
  std::optional<std::uint64_t> count_;  // the header's, once read
  std::uint64_t taken_ = 0;
  std::string previous_;  // the last entry's path
  FileHasher hasher_;
  PlacedRecord parsed_;
};

// The record in targetRoot: empty when there is none, or it cannot be read or parsed in full.
// With listed, the record shares its paths and hashes (PlacedRecord).
PlacedRecord ReadPlacedRecord(Platform& platform, const std::string& targetRoot,
                              const ManifestEntries* listed = nullptr);
// Replaces the record in targetRoot in one step (written beside it, synced, renamed).
ErrorCode WritePlacedRecord(Platform& platform, const std::string& targetRoot,
                            const PlacedRecord& record);

// A record's entries one at a time, in its order (by the bytes of the paths, no path twice):
// each call puts the next in *path and *file, or returns false after the last.
using RecordEntries = std::function<bool(std::string* path, PlacedFile* file)>;

// The same of the count entries that next gives, written as they come: a record of a whole
// tree is never in memory, as entries or as bytes. The count is the header's, which comes
// before the entries.
ErrorCode WritePlacedRecord(Platform& platform, const std::string& targetRoot, std::uint64_t count,
                            const RecordEntries& next);

// target's path below targetRoot as the record keeps it, '/' between levels; none when target
// does not lie below it.
std::optional<std::string> RecordedPathOf(const std::string& targetRoot, const std::string& target,
                                          const PathSyntax& syntax = NativeSyntax());

}  // namespace corvata

#endif  // CORVATA_ALIGN_PLACED_RECORD_H_
