// Many paths kept once and compactly, for the listing of a large tree: their bytes end to end in
// a few large blocks, each path a pointer and a length, so that a million paths take their bytes
// and 12 more each, not a string object and a heap block each.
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
  std::size_t size() const { return sizes_.size(); }
  bool empty() const { return sizes_.empty(); }
  // The path at index i, below size(); valid while the table lives, moved or not.
  std::string_view operator[](std::size_t i) const { return {starts_[i], sizes_[i]}; }
  // The indices ordered by the paths' bytes, taken as unsigned (not by the locale); equal paths
  // keep the order they were added in.
  std::vector<std::uint32_t> SortedOrder() const;
  // Makes room for paths more in the index (not their bytes).
  void Reserve(std::size_t paths);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;  // shared, each kBlockBytes (path_table.cc)
  std::size_t blockLeft_ = 0;                   // the bytes still free at the end of the last block
  std::vector<std::unique_ptr<char[]>> large_;  // one for each path longer than a block
  std::vector<const char*> starts_;
  std::vector<std::uint32_t> sizes_;
};

}  // namespace corvata

#endif  // CORVATA_FS_PATH_TABLE_H_
