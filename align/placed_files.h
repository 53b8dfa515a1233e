// The files of one list that the record of the files placed is to keep, each by its index in
// the list with how it stands and its CRC: about 48 bytes a file, not a copy of its path or of
// its hash, which are taken from the list and the manifest as the record is written. Walked in
// the record's order, by the bytes of each path as the record keeps it ('/' between levels),
// which on Windows is not the order of the list's own paths.
#ifndef CORVATA_ALIGN_PLACED_FILES_H_
#define CORVATA_ALIGN_PLACED_FILES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "align/aligned_list.h"
#include "align/placed_record.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/manifest.h"
#include "fs/path_syntax.h"
#include "platform/platform.h"

namespace corvata {

class PlacedFiles {
 public:
  // What the file at index of the list holds as the manifest lists it; none for a file it does
  // not list, which the record never vouches for.
  using HashOf = std::function<std::optional<FileHash>(std::size_t index)>;

  PlacedFiles() = default;
  // Files of list, whose targets lie below targetRoot, written with syntax. Without hashOf
  // (no manifest) nothing is kept.
  PlacedFiles(const AlignedList& list, std::string targetRoot, HashOf hashOf,
              const PathSyntax& syntax = NativeSyntax());

  std::size_t size() const { return entries_.size() + toStat_.size(); }
  bool empty() const { return size() == 0; }
  // The file at index, placed holding crc, to be stat'ed by StatEach: 8 bytes until then, so
  // that what a staged run keeps of each file placed, while the rest of its staging is held, is
  // small.
  void Add(std::size_t index, std::uint32_t crc);
  // The file at index, holding crc, standing as info (a Stat of it) says.
  void Add(std::size_t index, std::uint32_t crc, const FileInfo& info);
  // Makes room for files more added with how they stood, so that a whole tree's grow once.
  void Reserve(std::size_t files) {
    if (hashOf_) entries_.reserve(entries_.size() + files);
  }
  // Stats each file added without how it stands, a batch at a time on the fingerprint's
  // threads; one that cannot be stat'ed, or is no regular file now, is dropped.
  void StatEach(Platform& platform);
  // Orders the files for a Walk, once the last is added; one whose target does not lie below
  // the target root is dropped.
  void Sort();

  // The sorted files one at a time, with the path the record keeps and what it keeps of each;
  // of a path added more than once, the one added last (those StatEach stood count as added
  // then); a file the manifest does not list is left out.
  class Walk {
   public:
    explicit Walk(const PlacedFiles& files);
    bool Next(std::string* path, PlacedFile* file);

   private:
    struct Head {
      std::string path;
      std::size_t run;
      std::size_t at;
    };
    void Push(std::size_t run, std::size_t at);

    const PlacedFiles& files_;
    std::vector<Head> heads_;  // a heap: the first file not yet walked of each sorted run
  };

 private:
  struct Entry {
    std::uint64_t size;
    std::int64_t modifiedNs;
    std::int64_t changedNs;
    std::uint64_t inode;
    std::uint32_t index;  // in the list
    std::uint32_t crc;
    std::uint32_t device;  // into devices_
  };
  struct ToStat {
    std::uint32_t index;
    std::uint32_t crc;
  };

  void Stood(std::size_t index, std::uint32_t crc, const FileInfo& info);
  std::string PathOf(const Entry& entry) const;
  std::size_t RunEnd(std::size_t run) const;
  std::size_t SortRun(std::size_t start, std::size_t end, std::size_t kept);

  const AlignedList* list_ = nullptr;
  std::string targetRoot_;
  HashOf hashOf_;
  const PathSyntax* syntax_ = &NativeSyntax();
  std::vector<Entry> entries_;
  // Taken from the front as they are stat'ed: a deque lets go of what it held of them as the
  // entries that take their place are made, and never moves them as it grows.
  std::deque<ToStat> toStat_;
  std::vector<std::uint64_t> devices_;  // the few file systems a target spans
  // Where each run sorted on its own begins: sorting a whole tree at once by paths that are
  // made anew for each comparison would be slow, and keeping them all would cost their bytes.
  std::vector<std::size_t> runs_;
};

// What the record keeps of what each file of list holds: the hash manifest lists for its
// source, below sourceRoot; none without a manifest. The one place a record asks a manifest.
PlacedFiles::HashOf ListedHashes(const Manifest* manifest, const std::string& sourceRoot,
                                 const AlignedList& list);

}  // namespace corvata

#endif  // CORVATA_ALIGN_PLACED_FILES_H_
