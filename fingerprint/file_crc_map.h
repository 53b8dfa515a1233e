// The CRC-32 of each file a check read, by the path the listing gave it: what a run compares its
// copies with afterwards. Kept as one compact listing, the CRCs beside it and the order of the
// paths, about 21 bytes a file beyond its path below the tree, not a tree node and a string each.
#ifndef CORVATA_FINGERPRINT_FILE_CRC_MAP_H_
#define CORVATA_FINGERPRINT_FILE_CRC_MAP_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/index_iterator.h"
#include "fs/path_list.h"

namespace corvata {

class FileCrcMap {
 public:
  FileCrcMap() = default;
  FileCrcMap(std::initializer_list<std::pair<std::string, std::uint32_t>> files);
  // crcs[i] is the CRC of paths[i], in any order; of a path given twice the first stays.
  FileCrcMap(PathList paths, std::vector<std::uint32_t> crcs);

  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  std::optional<std::uint32_t> Find(std::string_view path) const;
  // By the order of the paths (bytes taken as unsigned): the first at or after path, and each
  // path and CRC by its place in that order.
  std::size_t LowerBound(std::string_view path) const;
  std::string PathAt(std::size_t k) const { return paths_[order_[k]]; }
  std::uint32_t CrcAt(std::size_t k) const { return crcs_[order_[k]]; }
  using Entry = std::pair<std::string, std::uint32_t>;
  Entry EntryAt(std::size_t k) const { return {PathAt(k), CrcAt(k)}; }
  bool operator==(const FileCrcMap& other) const;

  using const_iterator = IndexIterator<FileCrcMap, Entry, &FileCrcMap::EntryAt>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  PathList paths_;
  std::vector<std::uint32_t> crcs_;
  std::vector<std::uint32_t> order_;  // the indices of paths_, by their paths, none twice
};

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FILE_CRC_MAP_H_
