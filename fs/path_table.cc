#include "fs/path_table.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace corvata {
namespace {

// Large enough that a block's own bookkeeping is nothing beside its paths, small enough that
// the last block's unused end is nothing beside a tree's memory.
constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

PathTable::PathTable(const PathTable& other) { *this = other; }

PathTable& PathTable::operator=(const PathTable& other) {
  if (this == &other) return *this;
  PathTable copy;
  copy.Reserve(other.size());
  for (std::size_t i = 0; i < other.size(); ++i) copy.Add(other[i]);
  return *this = std::move(copy);
}

void PathTable::Reserve(std::size_t paths) { ends_.reserve(ends_.size() + paths); }

void PathTable::Add(std::string_view path) {
  const auto index = static_cast<std::uint32_t>(ends_.size());
  // Empty paths before the first block end at 0, as if in it.
  std::uint32_t start = blocks_.empty() ? 0 : ends_.back();
  if (path.size() > kBlockBytes) {
    // A path longer than a block has one of its own; the next path starts a shared block anew.
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(path.size()), index});
    blockLeft_ = 0;
    start = 0;
  } else if (path.size() > blockLeft_) {
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(kBlockBytes), index});
    blockLeft_ = kBlockBytes;
    start = 0;
  }
  if (!path.empty()) std::memcpy(blocks_.back().bytes.get() + start, path.data(), path.size());
  if (path.size() <= kBlockBytes) blockLeft_ -= path.size();
  ends_.push_back(start + static_cast<std::uint32_t>(path.size()));
}

// A table has a block for each 256 KiB of paths: the search is over a few hundred at most.
std::string_view PathTable::operator[](std::size_t i) const {
  const auto after =
      std::upper_bound(blocks_.begin(), blocks_.end(), i,
                       [](std::size_t index, const Block& block) { return index < block.first; });
  if (after == blocks_.begin()) return {};  // an empty path before any block
  const Block& block = *(after - 1);
  const std::uint32_t start = i == block.first ? 0 : ends_[i - 1];
  return {block.bytes.get() + start, ends_[i] - start};
}

std::vector<std::uint32_t> PathTable::SortedOrder() const {
  std::vector<std::uint32_t> order(size());
  std::iota(order.begin(), order.end(), 0u);
  // string_view compares bytes as unsigned char, whatever char's sign.
  std::stable_sort(order.begin(), order.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return (*this)[a] < (*this)[b]; });
  return order;
}

}  // namespace corvata
