#include "align/left_out.h"

#include <optional>
#include <vector>

#include "fingerprint/file_crc_pool.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

struct Asked {
  const AlignedPair* pair;
  const ManifestEntry* entry;
  bool counts;  // counts in the fingerprint, against the check's CRC of its source
};

// The pairs to read, and those that differ without a read.
std::vector<Asked> PairsToAsk(const AlignmentJob& job, const AlignedList& unchanged,
                              const LeftOutCheck& check, AlignedList* differ) {
  std::vector<Asked> asked;
  for (const AlignedPair& pair : unchanged) {
    const std::optional<std::string> below = PathBelow(job.sourceRoot(), pair.sourcePath);
    if (!below) continue;
    const ManifestEntry* entry =
        check.manifest != nullptr
            ? FindManifestEntry(*check.manifest, job.sourceRoot(), pair.sourcePath)
            : nullptr;
    if (!check.treeRead && check.manifest != nullptr && entry == nullptr) {
      // The staging says it is not listed; a top file is checked once the rest is in place.
      if (!LeftOutOfManifest(*below)) differ->push_back(pair);
      continue;
    }
    const bool fingerprinted =
        check.treeRead ? check.checkedCrcs != nullptr : check.manifest == nullptr;
    const bool counts = fingerprinted && CountsInFingerprint(*below);
    if (entry != nullptr || counts) asked.push_back({&pair, entry, counts});
  }
  return asked;
}

// Each path's digest; the hash only when wanted (a CRC alone is cheaper to take).
std::vector<FileDigest> DigestsOf(Platform& platform, const std::vector<std::string>& paths,
                                  bool hashed, std::vector<ErrorCode>* errors) {
  if (hashed) return DigestOfEachFile(platform, paths, errors);
  const std::vector<std::uint32_t> crcs =
      CrcOfEachFile(platform, paths, FingerprintThreads(platform, paths.size()), errors);
  std::vector<FileDigest> digests(crcs.size());
  for (std::size_t i = 0; i < crcs.size(); ++i) digests[i].crc = crcs[i];
  return digests;
}

}  // namespace

LeftOut LeftOutThatDiffer(Platform& platform, const AlignmentJob& job, const AlignedList& unchanged,
                          const LeftOutCheck& check) {
  LeftOut result;
  const std::vector<Asked> asked = PairsToAsk(job, unchanged, check, &result.differ);
  const bool readSources = !check.treeRead && check.manifest == nullptr;
  std::vector<std::string> paths;
  for (const Asked& a : asked) paths.push_back(a.pair->targetPath);
  if (readSources) {
    for (const Asked& a : asked) paths.push_back(a.pair->sourcePath);
  }
  std::vector<ErrorCode> errors;
  const std::vector<FileDigest> digests =
      DigestsOf(platform, paths, check.manifest != nullptr || readSources, &errors);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const std::string& source = asked[i].pair->sourcePath;
    bool alike =
        errors[i] == 0 && (asked[i].entry == nullptr || digests[i].Matches(*asked[i].entry));
    if (readSources) {
      const std::size_t s = asked.size() + i;
      // A source that is missing now is staged, for the staging to find it so.
      if (errors[s] != 0 &&
          !(errors[s] == platform.errors().notFound && !platform.Exists(source))) {
        ThrowCannotRead(source, errors[s]);
      }
      alike = alike && errors[s] == 0 && digests[s].size == digests[i].size &&
              digests[s].hash == digests[i].hash;
    } else if (alike && asked[i].counts) {
      const auto checked = check.checkedCrcs->find(source);
      alike = checked != check.checkedCrcs->end() && checked->second == digests[i].crc;
      if (alike) result.same ^= digests[i].crc;
    }
    if (!alike) {
      result.differ.push_back(*asked[i].pair);
    } else if (!check.treeRead) {
      result.known.emplace(source, digests[i]);
    }
  }
  return result;
}

}  // namespace corvata
