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

void PathTable::Reserve(std::size_t paths) {
  starts_.reserve(starts_.size() + paths);
  sizes_.reserve(sizes_.size() + paths);
}

void PathTable::Add(std::string_view path) {
  static constexpr char kNothing = 0;
  char* start = nullptr;
  if (path.size() > kBlockBytes) {
    // A path longer than a block has one of its own; the shared block goes on filling.
    large_.push_back(std::make_unique_for_overwrite<char[]>(path.size()));
    start = large_.back().get();
  } else if (!path.empty()) {
    if (path.size() > blockLeft_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
      blockLeft_ = kBlockBytes;
    }
    start = blocks_.back().get() + (kBlockBytes - blockLeft_);
    blockLeft_ -= path.size();
  }
  if (start != nullptr) std::memcpy(start, path.data(), path.size());
  starts_.push_back(start != nullptr ? start : &kNothing);
  sizes_.push_back(static_cast<std::uint32_t>(path.size()));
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
