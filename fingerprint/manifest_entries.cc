#include "fingerprint/manifest_entries.h"

#include <algorithm>
#include <utility>

namespace corvata {

ManifestEntries::ManifestEntries(std::vector<ManifestEntry> entries) {
  // std::string compares as unsigned bytes: the order does not depend on the locale.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  Reserve(entries.size());
  for (const ManifestEntry& entry : entries) Append(entry);
}

ManifestEntries::ManifestEntries(std::initializer_list<ManifestEntry> entries)
    : ManifestEntries(std::vector<ManifestEntry>(entries)) {}

void ManifestEntries::Append(std::string_view path, const FileHash& hash, std::uint64_t size,
                             std::uint32_t mode) {
  paths_.Add(path);
  records_.push_back({hash, size});
  const auto bits = static_cast<std::uint16_t>(mode & 07777);
  if (!wideModes_.empty()) {
    wideModes_.push_back(bits);
    return;
  }
  auto kind = std::find(modeKinds_.begin(), modeKinds_.end(), bits);
  if (kind == modeKinds_.end() && modeKinds_.size() == kMaxModeKinds) {
    // More kinds than a byte tells: every entry keeps its mode whole from here on.
    wideModes_.reserve(modeOf_.capacity());
    for (const std::uint8_t of : modeOf_) wideModes_.push_back(modeKinds_[of]);
    modeOf_ = {};
    wideModes_.push_back(bits);
    return;
  }
  if (kind == modeKinds_.end()) kind = modeKinds_.insert(kind, bits);
  modeOf_.push_back(static_cast<std::uint8_t>(kind - modeKinds_.begin()));
}

std::uint32_t ManifestEntries::ModeAt(std::size_t i) const {
  return wideModes_.empty() ? modeKinds_[modeOf_[i]] : wideModes_[i];
}

void ManifestEntries::Reserve(std::size_t entries) {
  paths_.Reserve(entries);
  records_.reserve(records_.size() + entries);
  if (wideModes_.empty()) {
    modeOf_.reserve(modeOf_.size() + entries);
  } else {
    wideModes_.reserve(wideModes_.size() + entries);
  }
}

ManifestEntry ManifestEntries::EntryAt(std::size_t i) const {
  return {std::string(paths_[i]), records_[i].hash, records_[i].size, ModeAt(i)};
}

std::optional<std::size_t> ManifestEntries::Find(std::string_view path) const {
  std::size_t low = 0;
  std::size_t high = size();
  // string_view compares bytes as unsigned char, as the entries were sorted.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (paths_[middle] < path) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < size() && paths_[low] == path) return low;
  return std::nullopt;
}

bool ManifestEntries::operator==(const ManifestEntries& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (paths_[i] != other.paths_[i] || records_[i] != other.records_[i] ||
        ModeAt(i) != other.ModeAt(i)) {
      return false;
    }
  }
  return true;
}

}  // namespace corvata
