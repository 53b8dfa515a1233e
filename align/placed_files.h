// The files of one list that the record of the files placed is to keep: only those the
// manifest lists, each by its entry's index there, with how it stood and its CRC: 33 bytes a
// file, not a copy of its path, size or hash, which are the manifest's. Walked in the record's
// order, which is the manifest's own (the bytes of each path, '/' between levels) on every
// system, so that the list is not needed once the files are added.
#ifndef CORVATA_ALIGN_PLACED_FILES_H_
#define CORVATA_ALIGN_PLACED_FILES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "align/aligned_list.h"
#include "align/placed_record.h"
#include "fingerprint/manifest.h"
#include "fs/path_syntax.h"
#include "platform/platform.h"

namespace corvata {

class PlacedFiles {
 public:
  PlacedFiles() = default;
  // Files of list, whose sources lie below sourceRoot and whose targets lie below targetRoot,
  // written with syntax. Without a manifest nothing is kept: a record vouches only for what a
  // manifest lists. The list is read only by Add; the manifest must outlive the files.
  PlacedFiles(const AlignedList& list, const Manifest* manifest, std::string sourceRoot,
              std::string targetRoot, const PathSyntax& syntax = NativeSyntax());

  std::size_t size() const { return entries_.size() + toStat_.size(); }
  bool empty() const { return size() == 0; }
  // The file at index of the list, placed holding crc, to be stat'ed by StatEach: 8 bytes until
  // then, so that what a staged run keeps of each file placed, while the rest of its staging is
  // held, is small. A file the manifest does not list for that path is not kept.
  void Add(std::size_t index, std::uint32_t crc);
  // The file at index, holding crc, standing as info (a Stat of it) says.
  void Add(std::size_t index, std::uint32_t crc, const FileInfo& info);
  // Stats each file added without how it stands, a batch at a time on the fingerprint's
  // threads; one that cannot be stat'ed, or is no regular file now, is dropped.
  void StatEach(Platform& platform);
  // Orders the files for a Walk, once the last is added.
  void Sort();

  // The sorted files one at a time, with the path the record keeps and what it keeps of each;
  // of a path added more than once, the one added last (those StatEach stood count as added
  // then).
  class Walk {
   public:
    explicit Walk(const PlacedFiles& files);
    bool Next(std::string* path, PlacedFile* file);

   private:
    struct Head {
      std::uint32_t listed;
      std::size_t run;
      std::size_t at;
    };
    void Push(std::size_t run, std::size_t at);

    const PlacedFiles& files_;
    std::vector<Head> heads_;  // a heap: the first file not yet walked of each sorted run
  };

 private:
  // The size is the manifest's: a file that does not stand at its entry's size is not kept.
  struct Entry {
    std::int64_t modifiedNs;
    std::int64_t changedNs;
    std::uint64_t inode;
    std::uint32_t listed;  // the file's entry in the manifest
    std::uint32_t crc;
  };
  struct ToStat {
    std::uint32_t listed;
    std::uint32_t crc;
  };
  // A target spans few file systems: each entry's is an index into devices_, a byte kept apart
  // (beside the entry it would pad it by 8). A file on a file system past the 256th is not kept.
  static constexpr std::size_t kMostDevices = 256;

  std::optional<std::uint32_t> ListedIndex(std::size_t index) const;
  void Stood(std::uint32_t listed, std::uint32_t crc, const FileInfo& info);
  std::string TargetOf(std::uint32_t listed) const;
  std::size_t RunEnd(std::size_t run) const;
  void SortRun(std::size_t start, std::size_t end);

  const AlignedList* list_ = nullptr;
  const ManifestEntries* listed_ = nullptr;
  std::string sourceRoot_;
  std::string targetRoot_;
  const PathSyntax* syntax_ = &NativeSyntax();
  // Deques: they grow without doubling, and those to stat are taken from the front as they are
  // stat'ed, each chunk let go of as the entries that take its place are made.
  std::deque<Entry> entries_;
  std::deque<std::uint8_t> devicesOf_;  // of each entry, its index into devices_
  std::deque<ToStat> toStat_;
  std::vector<std::uint64_t> devices_;  // the few file systems a target spans
  // Where each run sorted on its own begins: the walk merges them, so that of a path added
  // twice the later stands without an order number kept for every entry.
  std::vector<std::size_t> runs_;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_PLACED_FILES_H_
