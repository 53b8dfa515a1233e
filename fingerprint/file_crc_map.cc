#include "fingerprint/file_crc_map.h"

namespace corvata {

FileCrcMap::FileCrcMap(std::initializer_list<std::pair<std::string, std::uint32_t>> files) {
  PathList paths;
  std::vector<std::uint32_t> crcs;
  for (const auto& [path, crc] : files) {
    paths.push_back(path);
    crcs.push_back(crc);
  }
  *this = FileCrcMap(std::move(paths), std::move(crcs));
}

FileCrcMap::FileCrcMap(PathList paths, std::vector<std::uint32_t> crcs)
    : paths_(std::move(paths)), crcs_(std::move(crcs)) {
  crcs_.resize(paths_.size());
  order_ = paths_.SortedOrder();
  // The sort is stable: of equal paths the first one added comes first, and stays.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < order_.size(); ++k) {
    if (kept > 0 && paths_.CompareWith(order_[kept - 1], paths_[order_[k]]) == 0) continue;
    order_[kept++] = order_[k];
  }
  order_.resize(kept);
  order_.shrink_to_fit();
}

std::size_t FileCrcMap::LowerBound(std::string_view path) const {
  std::size_t low = 0;
  std::size_t high = order_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (paths_.CompareWith(order_[middle], path) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::optional<std::uint32_t> FileCrcMap::Find(std::string_view path) const {
  const std::size_t k = LowerBound(path);
  if (k == order_.size() || paths_.CompareWith(order_[k], path) != 0) return std::nullopt;
  return CrcAt(k);
}

bool FileCrcMap::operator==(const FileCrcMap& other) const {
  if (size() != other.size()) return false;
  for (std::size_t k = 0; k < size(); ++k) {
    if (CrcAt(k) != other.CrcAt(k) || PathAt(k) != other.PathAt(k)) return false;
  }
  return true;
}

}  // namespace corvata
