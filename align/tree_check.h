// What a staged run compares the source with, file by file as it reads it: the exclusive-or of
// the CRCs that count in the fingerprint, and each file against its manifest entry. Only a bit
// for each entry is kept, and a 64-bit key of each path folded that no entry lists, so that
// checking a tree with a manifest costs a bit a file, not a copy of every path and digest.
#ifndef CORVATA_ALIGN_TREE_CHECK_H_
#define CORVATA_ALIGN_TREE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fingerprint/file_digest.h"
#include "fingerprint/manifest.h"
#include "fingerprint/tree_manifest.h"

namespace corvata {

class TreeCheck {
 public:
  // fingerprint: the number the tree must have, if any; manifest: what it must list, if any.
  TreeCheck(std::string sourceRoot, std::optional<std::uint32_t> fingerprint,
            const Manifest* manifest);

  // What the file at source (a listed path below the root) holds; once a file.
  void Fold(const std::string& source, const FileDigest& digest);
  // True when source was folded (the keys are sorted when new ones came since it was last
  // asked: ask it between batches of folding, not between each).
  bool Folded(const std::string& source);
  // Why the tree does not match, one line each, as a tree read in full would be told; *matches
  // false when it does not (a tree without a manifest gives no reason).
  std::vector<std::string> Result(bool* matches);

 private:
  // The manifest entry that lists source (below the root at slashed, levels split by '/'), if
  // any: none for a file the manifest leaves out.
  std::optional<std::size_t> ListedIndex(const std::string& source,
                                         const std::string& slashed) const;
  void Note(ManifestDifference::Kind kind, const std::string& path);

  const std::string sourceRoot_;
  const std::optional<std::uint32_t> fingerprint_;
  const Manifest* const manifest_;
  std::uint32_t treeFingerprint_ = 0;
  std::vector<std::uint64_t> keys_;  // of the paths folded that no entry lists; sorted once asked
  std::size_t sortedKeys_ = 0;
  std::vector<bool> listedSeen_;                 // for each manifest entry: its file was folded
  std::vector<ManifestDifference> differences_;  // the first by path, a few more kept at times
  std::size_t total_ = 0;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_TREE_CHECK_H_
