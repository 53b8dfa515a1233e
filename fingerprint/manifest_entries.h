// The files a manifest lists, kept compactly for trees of millions: every path once, end to end
// in a PathTable, and beside it a small path-less record of each file's hash and size, and its
// mode apart (beside the size it would pad each record by 8 bytes), as which of the few kinds the
// tree has. A million entries take their paths' bytes and 45 more each, not a string and 80
// bytes each.
#ifndef CORVATA_FINGERPRINT_MANIFEST_ENTRIES_H_
#define CORVATA_FINGERPRINT_MANIFEST_ENTRIES_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fingerprint/file_hash.h"
#include "fs/path_table.h"

namespace corvata {

// One file of a manifest as a value: for building a manifest, and for tests.
struct ManifestEntry {
  std::string path;  // below the tree, levels split by '/', unescaped
  FileHash hash{};
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits, at most 07777
  bool operator==(const ManifestEntry&) const = default;
};

// What a file must hold: the part of its entry a copy or a reading is compared with.
struct ManifestRecord {
  FileHash hash{};
  std::uint64_t size = 0;
  bool operator==(const ManifestRecord&) const = default;
};

class ManifestEntries {
 public:
  ManifestEntries() = default;
  // Entries in any order, sorted here by their paths' bytes (a path twice stays twice).
  explicit ManifestEntries(std::vector<ManifestEntry> entries);
  ManifestEntries(std::initializer_list<ManifestEntry> entries);

  // Adds the next entry: its path must sort after every path added before it (the caller
  // keeps the order; a manifest read checks it line by line).
  void Append(std::string_view path, const FileHash& hash, std::uint64_t size,
              std::uint32_t mode);
  void Append(const ManifestEntry& entry) {
    Append(entry.path, entry.hash, entry.size, entry.mode);
  }
  // Makes room for entries more (not their paths' bytes).
  void Reserve(std::size_t entries);

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  std::string_view PathAt(std::size_t i) const { return paths_[i]; }
  const ManifestRecord& RecordAt(std::size_t i) const { return records_[i]; }
  std::uint32_t ModeAt(std::size_t i) const;
  // Entry i whole, its path copied.
  ManifestEntry EntryAt(std::size_t i) const;

  // The index of path's entry (by binary search: the entries are sorted), or nothing.
  std::optional<std::size_t> Find(std::string_view path) const;

  bool operator==(const ManifestEntries& other) const;

 private:
  PathTable paths_;
  std::vector<ManifestRecord> records_;
  // A tree's files have a few modes: each entry keeps its mode's place among the kinds met (a
  // byte), and only a manifest of more kinds than a byte tells keeps every mode whole.
  static constexpr std::size_t kMaxModeKinds = 256;
  std::vector<std::uint16_t> modeKinds_;
  std::vector<std::uint8_t> modeOf_;
  std::vector<std::uint16_t> wideModes_;
};

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_MANIFEST_ENTRIES_H_
