#include "align/selection.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "align/pair_outcome.h"
#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fs/list_files.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

// The path that file gets under targetRoot: its place below sourceRoot, repeated there. Empty
// when the file does not lie below sourceRoot, or a root is unknown. cwd is the current
// directory, or empty when it cannot be known.
std::string MirroredPath(Platform& platform, const std::string& file, const std::string& cwd,
                         const std::string& sourceRoot, const std::string& targetRoot) {
  if (targetRoot.empty() || file.empty()) return std::string();
  // Resolved first, so that a ".." in the text cannot climb out of the root.
  const std::string full = cwd.empty() ? FullPathName(platform, file) : FullPathName(file, cwd);
  std::optional<std::string> below = PathBelow(sourceRoot, full);
  return below ? JoinPath(targetRoot, *below) : std::string();
}

// The rule of -changed: the target is a regular file (not a link, which a copy replaces) of the
// size and modification time that the copy would give it. A copy carries the time over, so an
// unchanged pair keeps matching from one run to the next.
bool LooksTheSame(Platform& platform, const std::string& source, const std::string& target) {
  FileInfo from;
  FileInfo to;
  return platform.Stat(source, true, &from) == 0 && platform.Stat(target, false, &to) == 0 &&
         to.type == FileType::kRegular && from.size == to.size && from.modifiedNs == to.modifiedNs;
}

// True when the record vouches that target holds what the manifest lists for source: then the
// source need not be asked (over a share, a question a file).
bool KnownUnchanged(Platform& platform, const AlignmentJob& job, const KnownTargets& known,
                    const AlignedPair& pair) {
  if (known.manifest == nullptr || known.record == nullptr || known.record->empty()) return false;
  const ManifestRecord* entry =
      FindManifestEntry(*known.manifest, job.sourceRoot(), pair.sourcePath);
  const std::optional<std::string> path = RecordedPathOf(job.targetRoot, pair.targetPath);
  if (entry == nullptr || !path) return false;
  const std::optional<PlacedFile> placed = known.record->Find(*path);
  FileInfo now;
  return placed && placed->hash == entry->hash && placed->size == entry->size &&
         platform.Stat(pair.targetPath, false, &now) == 0 && placed->StillStands(now);
}

// True when target's directory is reached from targetRoot without meeting a link: only then is
// what looks like the target the target's own file. Otherwise the pair goes to the transfer,
// which says why it is not aligned.
bool InItsOwnPlace(Platform& platform, const std::string& targetRoot, const std::string& target) {
  const std::optional<std::string> below = PathBelow(targetRoot, target);
  if (!below) return true;
  std::string link;
  return platform.ReachDirectoryBeneath(targetRoot, ParentDirectory(*below), false, &link,
                                        nullptr) == 0 &&
         link.empty();
}

// Whether each pair's target directory is in its own place (InItsOwnPlace), asked once a
// directory on the fingerprint's threads: the pairs of one directory follow each other in a
// listing, and a tree has far fewer directories than files, so the answers are kept by run of
// pairs, not one a pair.
class DirectoriesInPlace {
 public:
  DirectoriesInPlace(Platform& platform, const std::string& targetRoot, const AlignedList& pairs) {
    std::vector<std::string> dirs;  // one target of each run of pairs in one directory
    std::string last;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      std::string target = pairs.TargetAt(i);
      std::string dir = ParentDirectory(target);
      if (dirs.empty() || dir != last) {
        dirs.push_back(std::move(target));
        firsts_.push_back(i);
        last = std::move(dir);
      }
    }
    inPlace_.assign(dirs.size(), 0);
    ParallelFor(dirs.size(), FingerprintThreads(platform, dirs.size()),
                [&](unsigned, std::size_t d) {
                  inPlace_[d] = InItsOwnPlace(platform, targetRoot, dirs[d]);
                });
  }
  bool At(std::size_t pair) const {
    const auto run = std::upper_bound(firsts_.begin(), firsts_.end(), pair);
    return inPlace_[static_cast<std::size_t>(run - firsts_.begin()) - 1] != 0;
  }

 private:
  std::vector<std::size_t> firsts_;  // where each run begins
  std::vector<char> inPlace_;        // of each run
};

// The first count bits of words, 64 a word from its lowest.
std::vector<bool> Bits(const std::vector<std::uint64_t>& words, std::size_t count) {
  std::vector<bool> bits(count);
  for (std::size_t i = 0; i < count; ++i) bits[i] = (words[i / 64] >> (i % 64)) & 1;
  return bits;
}

// A pair for each file that lies below sourceRoot, in the order of files but the fingerprint
// file last (FingerprintFileLast), each path copied.
AlignedList OrderedPairs(Platform& platform, const std::string& cwd, const std::string& sourceRoot,
                         const std::string& targetRoot, const PathList& files) {
  FingerprintFileLast ordered(FingerprintFilePath(sourceRoot), files.size());
  for (std::string file : files) {
    std::string target = MirroredPath(platform, file, cwd, sourceRoot, targetRoot);
    if (!target.empty()) ordered.Add({std::move(file), std::move(target)});
  }
  return ordered.Finish();
}

// The same list when every file is the listing's root then a tail, and its target one start
// then the same tail, as in the listing of any walked tree: then the listing's table becomes the
// pairs' tails, taken over (files is left empty), not copied beside it. None, files untouched,
// when any file is otherwise, or the fingerprint file is listed twice.
std::optional<AlignedList> PairsOverListing(Platform& platform, const std::string& cwd,
                                            const std::string& sourceRoot,
                                            const std::string& targetRoot, PathList& files) {
  if (files.empty() || !files.AllRooted()) return std::nullopt;
  const std::string root = files.root();
  const std::string fingerprintFile = FingerprintFilePath(sourceRoot);
  std::string targetStart;
  std::size_t heldBack = SIZE_MAX;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string file = files[i];
    const std::string target = MirroredPath(platform, file, cwd, sourceRoot, targetRoot);
    const std::string_view tail = std::string_view(file).substr(root.size());
    if (target.empty() || !target.ends_with(tail)) return std::nullopt;
    const std::string_view start(target.data(), target.size() - tail.size());
    if (i == 0) {
      targetStart = start;
    } else if (start != targetStart) {
      return std::nullopt;
    }
    if (file == fingerprintFile) {
      if (heldBack != SIZE_MAX) return std::nullopt;
      heldBack = i;
    }
  }
  return AlignedList::Over(files.TakeRests(), root, targetStart, heldBack);
}

}  // namespace

FingerprintFileLast::FingerprintFileLast(std::string fingerprintFile, std::size_t about)
    : fingerprintFile_(std::move(fingerprintFile)) {
  list_.Reserve(about);
}

void FingerprintFileLast::Add(AlignedPair pair) {
  if (pair.sourcePath == fingerprintFile_) {
    last_.push_back(std::move(pair));
  } else {
    list_.push_back(pair);
  }
}

AlignedList FingerprintFileLast::Finish() {
  for (const AlignedPair& pair : last_) list_.push_back(pair);
  last_.clear();
  return std::move(list_);
}

SourceListing ListSourceFiles(Platform& platform, Log& log, AlignmentProgress& progress,
                              const AlignmentJob& job, bool updateAllowed, bool checked) {
  const bool move = !job.copy();
  SourceListing listing{PathList(job.sourceRoot())};
  // A link in the source that leads into the target, or above it, would copy the target into
  // itself, one level deeper at every run: the walk keeps out of it.
  std::vector<std::string> irregular;
  const std::vector<ListingFailure> failures =
      job.source.List(listing.files, move ? Links::kAsEntries : Links::kFollow,
                      ResolvedPathName(platform, job.options.targetDir), irregular);
  // A copy the gate refused would align nothing, readable or not.
  if (!move && !updateAllowed) return listing;
  const std::string& root = job.sourceRoot();
  for (const ListingFailure& failure : failures) {
    if (failure.path == root && failure.error == platform.errors().notFound) continue;
    if (checked) ThrowCannotRead(failure.path, failure.error);
    log.Write(kLogNotAligned, failure.path.c_str(), failure.error);
    progress.ShowDiagnostic(NotAlignedDiagnostic(platform, failure.path, failure.error));
    ++listing.unreadable;
  }
  // A pipe or a device has no content to copy (reading one could wait for ever or never end):
  // it is said, and counted as a file not aligned.
  for (const std::string& entry : irregular) {
    const std::string target = MirroredPath(platform, entry, "", root, job.targetRoot);
    const std::string& named = target.empty() ? entry : target;
    log.Write(kLogNotRegular, named.c_str());
    progress.ShowDiagnostic("corvata: " + named + " not aligned: it is not a regular file.");
    ++listing.unreadable;
  }
  return listing;
}

Selection SelectPairs(Platform& platform, const AlignmentJob& job, bool updateAllowed,
                      PathList& files, KnownTargets targets) {
  const bool move = !job.copy();
  Selection selection;
  if (!move && !updateAllowed) return selection;
  const std::string& sourceRoot = job.sourceRoot();
  const std::string& targetRoot = job.targetRoot;
  // Asked once: the directory does not change during the selection, and a tree of many files
  // would otherwise ask as often.
  std::string cwd;
  if (platform.CurrentDirectory(&cwd) != 0) cwd.clear();
  std::optional<AlignedList> over = PairsOverListing(platform, cwd, sourceRoot, targetRoot, files);
  AlignedList pairs =
      over ? std::move(*over) : OrderedPairs(platform, cwd, sourceRoot, targetRoot, files);
  over.reset();
  // The two questions a pair asks of the file system wait on it; a large tree asks them on the
  // fingerprint's threads. The order of the lists and the log stays the one above.
  // Found 64 pairs a word, so that threads never write one word together, then kept a bit a
  // pair: a large tree's selection holds little more than its paths.
  std::vector<std::uint64_t> sameWords((pairs.size() + 63) / 64, 0);
  std::vector<std::uint64_t> vouchedWords(sameWords.size(), 0);
  if (job.options.onlyChanged && !move) {
    const DirectoriesInPlace inPlace(platform, targetRoot, pairs);
    ParallelFor(sameWords.size(), FingerprintThreads(platform, pairs.size()),
                [&](unsigned, std::size_t word) {
                  const std::size_t end = std::min(pairs.size(), word * 64 + 64);
                  for (std::size_t i = word * 64; i < end; ++i) {
                    if (!inPlace.At(i)) continue;
                    const AlignedPair pair = pairs[i];
                    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
                    if (KnownUnchanged(platform, job, targets, pair)) {
                      vouchedWords[word] |= bit;
                    } else if (!LooksTheSame(platform, pair.sourcePath, pair.targetPath)) {
                      continue;
                    }
                    sameWords[word] |= bit;
                  }
                });
  }
  selection.unchangedAt = Bits(sameWords, pairs.size());
  const std::vector<bool>& same = selection.unchangedAt;
  std::vector<bool> vouched = Bits(vouchedWords, pairs.size());
  // A first run hands every pair to the transfer, a run over an unchanged tree leaves every one
  // out: either list is the whole one, moved, not copied beside it.
  if (std::find(same.begin(), same.end(), true) == same.end()) {
    selection.pairs = std::move(pairs);
    return selection;
  }
  if (std::find(same.begin(), same.end(), false) == same.end()) {
    selection.unchanged = std::move(pairs);
    selection.unchangedKnown = std::move(vouched);
    return selection;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (same[i]) selection.unchangedKnown.push_back(vouched[i]);
    (same[i] ? selection.unchanged : selection.pairs).push_back(pairs[i]);
  }
  return selection;
}

void LogSelection(Log& log, const Selection& selection) {
  std::size_t pair = 0;
  std::size_t unchanged = 0;
  for (const bool left : selection.unchangedAt) {
    if (left) {
      log.Write(kLogUnchanged, selection.unchanged[unchanged++].targetPath.c_str());
    } else {
      log.Write(kLogAddedToAlignedList, selection.pairs[pair++].targetPath.c_str());
    }
  }
}

}  // namespace corvata
