// The pairs a run works on: each file of the source and the place it goes in the target. A
// source and its target end alike (the file's path below the two roots), so a pair keeps that
// shared end once, packed with the others'. Its two starts are the same few for a whole run, so
// they are kept once for each run of pairs that share them, not for each pair: a million pairs
// take about 12 bytes each beyond one copy of the shared end, not two strings of full paths each.
#ifndef CORVATA_ALIGN_ALIGNED_LIST_H_
#define CORVATA_ALIGN_ALIGNED_LIST_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/index_iterator.h"
#include "fs/path_table.h"

namespace corvata {

struct AlignedPair {
  std::string sourcePath;
  std::string targetPath;
  bool operator==(const AlignedPair&) const = default;
};

class AlignedList {
 public:
  AlignedList() = default;
  AlignedList(std::initializer_list<AlignedPair> pairs);

  void push_back(const AlignedPair& pair);
  // Appends every pair of other, in its order.
  void Append(const AlignedList& other);
  std::size_t size() const { return tails_.size(); }
  bool empty() const { return tails_.empty(); }
  void Reserve(std::size_t pairs);
  // The pair at index i, below size(), and each of its paths alone.
  AlignedPair operator[](std::size_t i) const { return {SourceAt(i), TargetAt(i)}; }
  std::string SourceAt(std::size_t i) const;
  std::string TargetAt(std::size_t i) const;
  bool operator==(const AlignedList& other) const;

  using const_iterator = IndexIterator < AlignedList, AlignedPair, &AlignedList::operator[]>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // The list of a pair for each path of tails, sourceStart then it and targetStart then it, in
  // the order of tails but that the one at heldBack (when below tails.size()) comes last: tails
  // is taken over whole, no path copied, as when every file of a listing becomes a pair.
  static AlignedList Over(PathTable tails, std::string_view sourceStart,
                          std::string_view targetStart, std::size_t heldBack = SIZE_MAX);

 private:
  // Pairs from first on (to the next run's first) start with the texts source and target.
  struct StartRun {
    std::uint32_t first;
    std::uint32_t source;
    std::uint32_t target;
  };

  std::uint32_t StartIndex(std::string_view start);
  const StartRun& RunOf(std::size_t i) const;
  std::string Joined(std::uint32_t start, std::size_t i) const;
  // Where the pair at index i keeps its tail in tails_: its index, but in a list made Over a
  // table with a pair held back, which is kept at its place in the table.
  std::size_t Stored(std::size_t i) const;

  PathTable tails_;             // the end each pair's two paths share
  std::vector<StartRun> runs_;  // by first, ascending; the first run's first is 0
  std::vector<std::string> startTexts_;
  // Over a table with a pair held back: the index of its tail, and the size of the list then;
  // the pairs between are kept one place further on, and those added after at their own.
  std::size_t heldBack_ = SIZE_MAX;
  std::size_t heldEnd_ = 0;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_ALIGNED_LIST_H_
