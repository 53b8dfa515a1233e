#include "align/left_out.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

// One for nearly every file left out, all at once: kept to 16 bytes.
struct Asked {
  std::uint32_t at;  // the pair's index in the list asked of
  bool counts;       // counts in the fingerprint, against the check's CRC of its source
  bool foldsCrc;     // tree not read: the staging folds its CRC into the fingerprint
  const ManifestRecord* entry;
};

// How the pair at of unchanged is compared: asked, or not asked at all (none), or, with
// *unlisted, a source the manifest does not list, which differs without a read.
std::optional<Asked> AskOf(const AlignmentJob& job, const AlignedList& unchanged, std::size_t at,
                           const LeftOutCheck& check, bool* unlisted) {
  *unlisted = false;
  const std::string source = unchanged.SourceAt(at);
  const std::optional<std::string> below = PathBelow(job.sourceRoot(), source);
  if (!below) return std::nullopt;
  const ManifestRecord* entry = check.manifest != nullptr
                                    ? FindManifestEntry(*check.manifest, job.sourceRoot(), source)
                                    : nullptr;
  if (!check.treeRead && check.manifest != nullptr && entry == nullptr) {
    // The staging says it is not listed; a top file is checked once the rest is in place.
    *unlisted = !LeftOutOfManifest(*below);
    return std::nullopt;
  }
  const bool fingerprinted =
      check.treeRead ? check.checkedCrcs != nullptr : check.manifest == nullptr;
  const bool counts = fingerprinted && CountsInFingerprint(*below);
  // The staging folds the CRC of each file read into the fingerprint the manifest gives too.
  const bool folds = !check.treeRead && CountsInFingerprint(*below);
  if (entry == nullptr && !counts) return std::nullopt;
  return Asked{static_cast<std::uint32_t>(at), counts, folds, entry};
}

// The count pairs from start on to ask, and those that differ without a read: asked a batch at
// a time, what is asked of each is never held for the whole tree.
std::vector<Asked> PairsToAsk(const AlignmentJob& job, const AlignedList& unchanged,
                              std::size_t start, std::size_t count, const LeftOutCheck& check,
                              AlignedList* unlisted) {
  std::vector<Asked> asked;
  asked.reserve(count);
  for (std::size_t at = start; at < start + count; ++at) {
    bool isUnlisted = false;
    const std::optional<Asked> a = AskOf(job, unchanged, at, check, &isUnlisted);
    if (isUnlisted) unlisted->push_back(unchanged[at]);
    if (a) asked.push_back(*a);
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

// How a target stood before it was compared, and whether the record vouches for it.
struct Standing {
  FileInfo info;
  bool stood = false;  // it could be stat'ed, a regular file
  std::optional<PlacedFile> vouched;
  std::size_t recordAt = 0;  // with vouched: its entry in the record
};

// The CRC the check read of source, if it read one.
std::optional<std::uint32_t> CheckedCrc(const LeftOutCheck& check, const std::string& source) {
  if (check.checkedCrcs == nullptr) return std::nullopt;
  return check.checkedCrcs->Find(source);
}

// True when placed, as the record has it, holds what a is compared with: the manifest's hash
// and size, the check's CRC, and the CRC the staging folds.
bool HoldsWhatIsAsked(const PlacedFile& placed, const Asked& a, const std::string& source,
                      const LeftOutCheck& check) {
  if (a.entry != nullptr &&
      (!placed.hash || *placed.hash != a.entry->hash || placed.size != a.entry->size)) {
    return false;
  }
  if (a.counts && (!placed.crc || CheckedCrc(check, source) != placed.crc)) {
    return false;
  }
  return !a.foldsCrc || placed.crc.has_value();
}

// Each asked target as it stands now, and what the record vouches for, on the fingerprint's
// threads: stat'ing a target waits on the file system. Taken before any read, so that what the
// record keeps of a target read alike is never newer than what was read.
std::vector<Standing> StandingOf(Platform& platform, const AlignmentJob& job,
                                 const AlignedList& unchanged, const Asked* asked,
                                 std::size_t count, const LeftOutCheck& check) {
  std::vector<Standing> standing(count);
  ParallelFor(count, FingerprintThreads(platform, count), [&](unsigned, std::size_t i) {
    Standing& s = standing[i];
    const std::size_t at = asked[i].at;
    const AlignedPair pair = unchanged[at];
    const bool known = check.vouched != nullptr && check.record != nullptr &&
                       at < check.vouched->size() && (*check.vouched)[at];
    s.stood = known || (platform.Stat(pair.targetPath, false, &s.info) == 0 &&
                        s.info.type == FileType::kRegular);
    if (!s.stood || check.record == nullptr) return;
    const std::optional<std::string> path = RecordedPathOf(job.targetRoot, pair.targetPath);
    const std::optional<std::size_t> entry = path ? check.record->IndexOf(*path) : std::nullopt;
    if (!entry) return;
    PlacedFile placed = check.record->FileAt(*entry);
    if ((known || placed.StillStands(s.info)) &&
        HoldsWhatIsAsked(placed, asked[i], pair.sourcePath, check)) {
      s.vouched = std::move(placed);
      s.recordAt = *entry;
    }
  });
  return standing;
}

// What the reads took: a digest and an error for each target read (the r-th), then, when the
// sources are read, for the source of each asked pair (the i-th, after the targets).
struct Reads {
  std::vector<FileDigest> digests;
  std::vector<ErrorCode> errors;
  std::size_t targets = 0;
  bool sources = false;
};

// True when the r-th target read, of the asked a (the i-th), holds what it is compared with.
bool ReadAlike(Platform& platform, const Reads& reads, std::size_t r, std::size_t i, const Asked& a,
               const std::string& source, const LeftOutCheck& check) {
  const FileDigest& digest = reads.digests[r];
  const bool alike = reads.errors[r] == 0 && (a.entry == nullptr || digest.Matches(*a.entry));
  if (reads.sources) {
    const std::size_t s = reads.targets + i;
    const ErrorCode error = reads.errors[s];
    // A source that is missing now is staged, for the staging to find it so.
    if (error != 0 && !(error == platform.errors().notFound && !platform.Exists(source))) {
      ThrowCannotRead(source, error);
    }
    return alike && error == 0 && reads.digests[s].size == digest.size &&
           reads.digests[s].hash == digest.hash;
  }
  return alike && (!a.counts || CheckedCrc(check, source) == digest.crc);
}

// What the record vouches a target holds.
FileDigest DigestOf(const PlacedFile& placed) {
  FileDigest digest;
  digest.size = placed.size;
  digest.hash = placed.hash.value_or(FileHash{});
  digest.crc = placed.crc.value_or(0);
  return digest;
}

// Compares the count pairs asked from asked on, into *result.
void CompareBatch(Platform& platform, const AlignmentJob& job, const AlignedList& unchanged,
                  const LeftOutCheck& check, const Asked* asked, std::size_t count,
                  LeftOut* result) {
  Reads reads;
  reads.sources = !check.treeRead && check.manifest == nullptr;
  const std::vector<Standing> standing =
      reads.sources ? std::vector<Standing>(count)
                    : StandingOf(platform, job, unchanged, asked, count, check);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    if (!standing[i].vouched) paths.push_back(unchanged.TargetAt(asked[i].at));
  }
  reads.targets = paths.size();
  if (reads.sources) {
    for (std::size_t i = 0; i < count; ++i) paths.push_back(unchanged.SourceAt(asked[i].at));
  }
  reads.digests =
      DigestsOf(platform, paths, check.manifest != nullptr || reads.sources, &reads.errors);
  std::size_t r = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool vouched = standing[i].vouched.has_value();
    const FileDigest digest = vouched ? DigestOf(*standing[i].vouched) : reads.digests[r];
    const AlignedPair pair = unchanged[asked[i].at];
    if (!vouched && !ReadAlike(platform, reads, r++, i, asked[i], pair.sourcePath, check)) {
      result->differ.push_back(pair);
      continue;
    }
    if (asked[i].counts && !reads.sources) result->same ^= digest.crc;
    if (!check.treeRead && check.staging != nullptr) check.staging->Fold(pair.sourcePath, digest);
    // What the record keeps of a target found alike: its entry as it is, or how it stood
    // before it was read, holding what was read.
    if (standing[i].vouched) {
      result->standing.recorded[standing[i].recordAt] = true;
    } else if (standing[i].stood) {
      result->standing.read.Add(asked[i].at, digest.crc, standing[i].info);
    }
  }
}

}  // namespace

LeftOut LeftOutThatDiffer(Platform& platform, const AlignmentJob& job, const AlignedList& unchanged,
                          const LeftOutCheck& check) {
  LeftOut result;
  if (check.record != nullptr) result.standing.recorded.assign(check.record->size(), false);
  result.standing.read = PlacedFiles(unchanged, check.manifest, job.sourceRoot(), job.targetRoot);
  // A batch at a time: what is asked of each pair, how each target stood and its digest, for a
  // whole tree at once, would cost far more than the record of it. The sources the manifest
  // does not list come first in differ, as they are found before any read.
  AlignedList unlisted;
  ForEachBatch(unchanged.size(), [&](std::size_t start, std::size_t count) {
    const std::vector<Asked> asked = PairsToAsk(job, unchanged, start, count, check, &unlisted);
    if (!asked.empty()) {
      CompareBatch(platform, job, unchanged, check, asked.data(), asked.size(), &result);
    }
  });
  if (!unlisted.empty()) {
    unlisted.Append(result.differ);
    result.differ = std::move(unlisted);
  }
  result.standing.read.Sort();
  return result;
}

}  // namespace corvata
