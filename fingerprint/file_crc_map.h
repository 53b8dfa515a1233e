// The CRC-32 of each file a check read, by the path the listing gave it: what a run compares its
// copies with afterwards. Kept as one compact listing, the CRCs beside it and the order of the
// paths, about 21 bytes a file beyond its path below the tree, not a tree node and a string each.
#ifndef CORVATA_FINGERPRINT_FILE_CRC_MAP_H_
#define CORVATA_FINGERPRINT_FILE_CRC_MAP_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  bool operator==(const FileCrcMap& other) const;

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<std::string, std::uint32_t>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;
    const_iterator(const FileCrcMap* map, std::size_t k) : map_(map), k_(k) {}
    value_type operator*() const { return {map_->PathAt(k_), map_->CrcAt(k_)}; }
    const_iterator& operator++() {
      ++k_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return k_ == other.k_; }

   private:
    const FileCrcMap* map_;
    std::size_t k_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  PathList paths_;
  std::vector<std::uint32_t> crcs_;
  std::vector<std::uint32_t> order_;  // the indices of paths_, by their paths, none twice
};

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FILE_CRC_MAP_H_
