// The full paths of a listing, kept compactly: they nearly all start with one root, which is
// kept once, and of each path only what follows it, packed in a PathTable. A million files
// listed take their paths below the root and about 13 bytes more each, not a string object and
// a heap block each.
#ifndef CORVATA_FS_PATH_LIST_H_
#define CORVATA_FS_PATH_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/index_iterator.h"
#include "fs/path_table.h"

namespace corvata {

class PathList {
 public:
  // root: the start most paths share (any text, empty too); a path without it is kept whole.
  explicit PathList(std::string root = {}) : root_(std::move(root)) {}
  static PathList Of(const std::vector<std::string>& paths, std::string root = {});

  void push_back(std::string_view path);
  std::size_t size() const { return rest_.size(); }
  bool empty() const { return rest_.empty(); }
  // The path at index i, below size(), as it was added.
  std::string operator[](std::size_t i) const;
  // Below zero, zero or above when the path at index i orders before path, is it or after it,
  // by bytes taken as unsigned (as std::string compares).
  int CompareWith(std::size_t i, std::string_view path) const;
  // The indices ordered by their paths so; equal paths keep the order they were added in.
  std::vector<std::uint32_t> SortedOrder() const;

  using const_iterator = IndexIterator < PathList, std::string, &PathList::operator[]>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  const std::string& root() const { return root_; }
  // True when every path starts with the root: then the table of what follows it is each path
  // but its root, and can be taken over whole.
  bool AllRooted() const;
  // What follows the root of each path, in order, taken out at no cost; the list is left empty.
  PathTable TakeRests();

 private:
  std::string root_;
  PathTable rest_;
  std::vector<bool> rooted_;  // for each path: it starts with root_, which rest_ leaves out
};

}  // namespace corvata

#endif  // CORVATA_FS_PATH_LIST_H_
