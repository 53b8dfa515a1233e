#include "align/tree_check.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "align/fingerprint_gate.h"
#include "fingerprint/fingerprint.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

std::uint64_t KeyOf(const std::string& path) {
  return static_cast<std::uint64_t>(std::hash<std::string>()(path));
}

bool ByPath(const ManifestDifference& a, const ManifestDifference& b) { return a.path < b.path; }

}  // namespace

TreeCheck::TreeCheck(std::string sourceRoot, std::optional<std::uint32_t> fingerprint,
                     const Manifest* manifest)
    : sourceRoot_(std::move(sourceRoot)), fingerprint_(fingerprint), manifest_(manifest) {
  if (manifest_ != nullptr) listedSeen_.assign(manifest_->entries.size(), false);
}

std::optional<std::size_t> TreeCheck::ListedIndex(const std::string& source,
                                                  const std::string& slashed) const {
  if (manifest_ == nullptr || LeftOutOfManifest(slashed)) return std::nullopt;
  return FindManifestIndex(*manifest_, sourceRoot_, source);
}

// A file the manifest lists is known by its entry's bit; only the others (those it leaves out
// or does not list, every file without a manifest) take a key.
void TreeCheck::Fold(const std::string& source, const FileDigest& digest) {
  const std::optional<std::string> below = PathBelow(sourceRoot_, source);
  if (!below) {
    keys_.push_back(KeyOf(source));
    return;
  }
  if (CountsInFingerprint(*below)) treeFingerprint_ ^= digest.crc;
  const std::string slashed = SlashSeparated(*below);
  const std::optional<std::size_t> entry = ListedIndex(source, slashed);
  if (!entry) keys_.push_back(KeyOf(source));
  if (manifest_ == nullptr || LeftOutOfManifest(slashed)) return;
  if (!entry) {
    Note(ManifestDifference::Kind::kNotListed, slashed);
    return;
  }
  listedSeen_[*entry] = true;
  if (!digest.Matches(manifest_->entries.RecordAt(*entry))) {
    Note(ManifestDifference::Kind::kChanged, slashed);
  }
}

// A key that two paths share makes the second count as read: it then shows as missing, a
// mismatch, never as a file that was checked.
bool TreeCheck::Folded(const std::string& source) {
  if (const std::optional<std::string> below = PathBelow(sourceRoot_, source)) {
    if (const std::optional<std::size_t> entry = ListedIndex(source, SlashSeparated(*below))) {
      return listedSeen_[*entry];
    }
  }
  if (sortedKeys_ != keys_.size()) {
    std::sort(keys_.begin(), keys_.end());
    sortedKeys_ = keys_.size();
  }
  return std::binary_search(keys_.begin(), keys_.begin() + sortedKeys_, KeyOf(source));
}

void TreeCheck::Note(ManifestDifference::Kind kind, const std::string& path) {
  ++total_;
  differences_.push_back({kind, path});
  // Only the first by path are named: the rest need not be kept.
  if (differences_.size() >= 4 * kManifestDifferencesNamed) {
    std::sort(differences_.begin(), differences_.end(), ByPath);
    differences_.resize(kManifestDifferencesNamed);
  }
}

std::vector<std::string> TreeCheck::Result(bool* matches) {
  if (manifest_ == nullptr) {
    *matches = !fingerprint_ || treeFingerprint_ == *fingerprint_;
    return {};
  }
  for (std::size_t i = 0; i < listedSeen_.size(); ++i) {
    if (!listedSeen_[i]) {
      Note(ManifestDifference::Kind::kMissing, std::string(manifest_->entries.PathAt(i)));
    }
  }
  std::sort(differences_.begin(), differences_.end(), ByPath);
  if (differences_.size() > kManifestDifferencesNamed) {
    differences_.resize(kManifestDifferencesNamed);
  }
  std::vector<std::string> reasons =
      DescribeManifestMismatch(differences_, total_, treeFingerprint_, *manifest_, fingerprint_);
  *matches = reasons.empty();
  return reasons;
}

}  // namespace corvata
