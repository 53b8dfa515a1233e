// Many paths kept once and compactly, for the listing of a large tree: their bytes end to end in
// a few large blocks, each path only where it ends in its block (it starts where the one before
// it ends, or at its block's start), so that a million paths take their bytes and 4 more each,
// not a string object and a heap block each.
#ifndef CORVATA_FS_PATH_TABLE_H_
#define CORVATA_FS_PATH_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace corvata {

class PathTable {
 public:
  PathTable() = default;
  // A copy keeps its own bytes, packed anew.
  PathTable(const PathTable& other);
  PathTable& operator=(const PathTable& other);
  PathTable(PathTable&&) noexcept = default;
  PathTable& operator=(PathTable&&) noexcept = default;

  // Adds a copy of path (any bytes, a zero byte too, empty too) as the next index.
  void Add(std::string_view path);
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The path at index i, below size(); valid while the table lives, moved or not.
  std::string_view operator[](std::size_t i) const;
  // The indices ordered by the paths' bytes, taken as unsigned (not by the locale); equal paths
  // keep the order they were added in.
  std::vector<std::uint32_t> SortedOrder() const;
  // Makes room for paths more in the index (not their bytes).
  void Reserve(std::size_t paths);

 private:
  // Shared ones of kBlockBytes (path_table.cc), and one of its own for each path longer than
  // that; the paths of a block follow each other from first on, to the next block's first.
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::uint32_t first;
  };

  std::vector<Block> blocks_;  // by first, ascending
  std::size_t blockLeft_ = 0;  // the bytes still free at the end of the last block
  std::vector<std::uint32_t> ends_;  // of each path, in its block
};

}  // namespace corvata

#endif  // CORVATA_FS_PATH_TABLE_H_
