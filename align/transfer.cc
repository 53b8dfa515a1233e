#include "align/transfer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "align/copy_workers.h"
#include "align/journal.h"
#include "align/replace_file.h"
#include "align/target_lock.h"
#include "base/corvata_exception.h"
#include "base/utc_stamp.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_name.h"
#include "fs/path_text.h"
#include "platform/same_file.h"

namespace corvata {
namespace {

// What the check read through the link at source, which is one of checked's paths or the
// directory above some of them: the fingerprint was taken through links, and a move carries them
// as they are.
std::uint32_t CheckedThroughLink(const FileCrcMap& checked, const std::string& source) {
  std::uint32_t crc = checked.Find(source).value_or(0);
  const std::string below = JoinPath(source, "");
  for (std::size_t k = checked.LowerBound(below);
       k < checked.size() && checked.PathAt(k).starts_with(below); ++k) {
    crc ^= checked.CrcAt(k);
  }
  return crc;
}

}  // namespace

// What one Run keeps while it works through its list.
struct Transfer::Pass {
  Pass(Platform& platform, Log& log, AlignmentProgress& progress, const AlignmentJob& job,
       const AlignedList& pairs)
      : list(pairs),
        outcomes(platform, log, progress, job.source, pairs, job.summary),
        directories(platform, job.targetRoot),
        caseTwins(pairs.size(), false),
        differs(pairs.size(), false) {}

  const AlignedList& list;
  PairOutcomes outcomes;
  TargetDirectories directories;
  CaseTwins twins;
  // The directory of the pair being handed over, held (by the runner, once the copy is on its
  // way, until it is named): what is written and renamed there through placedNow cannot be led
  // elsewhere by a link put in the directory's place after it was reached. A pair settled
  // later reaches its directory again.
  ReachedDirectory reachedNow;
  std::string placedNow;
  // The few pairs whose path meets a link below the target, with the link; the few moved files
  // that differ, with where they were taken: kept by pair, not a string for every pair.
  std::unordered_map<std::size_t, std::string> links;
  std::vector<bool> caseTwins;
  std::vector<bool> differs;  // not what the manifest lists
  std::unordered_map<std::size_t, std::string> movedTo;
  std::string asideStamp;  // the .corvata-removed folder of this run, once made
  TransferResult result;
};

Transfer::Transfer(Platform& platform, Log& log, AlignmentProgress& progress,
                   const AlignmentJob& job, CopyRunner* runner, TransferCheck check)
    : platform_(platform),
      log_(log),
      progress_(progress),
      job_(job),
      runner_(runner),
      check_(check) {}

TransferResult Transfer::Run(const AlignedList& list) {
  Pass pass(platform_, log_, progress_, job_, list);
  // However the transfer ends, the directories it changed are synced once the copies on their
  // way are settled: a rename is durable only once its directory is.
  struct SyncAtEnd {
    TargetDirectories& directories;
    ~SyncAtEnd() { directories.SyncChanged(); }
  } syncAtEnd{pass.directories};
  try {
    for (std::size_t i = 0; i < list.size(); ++i) {
      TurnBeforePair(platform_, progress_, job_.options.pauseBeforeEachFile);
      if (runner_ != nullptr) {
        Settle(pass, runner_->TakeFinished(std::chrono::milliseconds(0)));
        WaitForRoom(*runner_, progress_, [&](std::vector<CopyOutcome> o) { Settle(pass, o); });
      }
      TransferPair(pass, i);
      // A copy made in line is reported before the next pause.
      if (runner_ != nullptr) Settle(pass, runner_->TakeFinished(std::chrono::milliseconds(0)));
    }
    // The user interface stays alive while the last copies end.
    while (runner_ != nullptr && runner_->Running()) {
      std::vector<CopyOutcome> ended = runner_->TakeFinished(kWorkerWait);
      if (ended.empty()) progress_.PumpMessages();
      Settle(pass, ended);
    }
    SettleAll(pass);
  } catch (...) {
    // However the transfer ends, the copies on their way are completed first, and the log says
    // what became of each: what it reports is exactly what stands in the target.
    SettleAll(pass);
    throw;
  }
  pass.result.aligned = pass.outcomes.aligned();
  pass.result.notAligned = pass.outcomes.notAligned();
  return pass.result;
}

bool Transfer::Counts(const std::string& source) const {
  if (!check_.verifiedFingerprint) return false;
  std::optional<std::string> below = PathBelow(job_.sourceRoot(), source);
  return below && CountsInFingerprint(*below);
}

// With a manifest: the entry source must match, or null, with *unlisted true unless source is one
// of the three top files a manifest never lists. Without one: null, and *unlisted false.
const ManifestRecord* Transfer::ListedEntry(const std::string& source, bool* unlisted) const {
  *unlisted = false;
  if (check_.manifest == nullptr) return nullptr;
  const ManifestRecord* entry = FindManifestEntry(*check_.manifest, job_.sourceRoot(), source);
  if (entry == nullptr) {
    std::optional<std::string> below = PathBelow(job_.sourceRoot(), source);
    *unlisted = !below || !LeftOutOfManifest(*below);
  }
  return entry;
}

void Transfer::TransferPair(Pass& pass, std::size_t index) {
  const std::string& source = pass.list[index].sourcePath;
  const std::string& target = pass.list[index].targetPath;
  const bool move = job_.options.transferMode == TransferMode::kMove;
  ReachedDirectory& reached = pass.reachedNow;
  reached = pass.directories.Reach(target);
  const std::string name = target.substr(ParentDirectoryWithSeparator(target).size());
  pass.placedNow = reached.path.empty() ? target : JoinPath(reached.path, name);
  // Each failure is reported in its turn, after the copies still on their way.
  ErrorCode error = reached.error;
  // A target this run (or another at once) made is locked once it is there.
  if (error == 0 && job_.targetLock != nullptr && !job_.targetLock->isOpen()) {
    error = LockTargetDirectory(platform_, log_, progress_, job_.targetRoot, true, job_.targetLock);
  }
  if (!reached.link.empty()) pass.links[index] = reached.link;
  if (!reached.link.empty()) error = platform_.errors().loop;
  if (!job_.source.Exists(source)) {
    // A move removes what it emptied, its source directory too; a copy's source that went away
    // is no missing file of its own.
    if (!move) ThrowIfSourceWentAway(job_.source);
    throw CorvataException((move ? "Move file " : "Copy file ") + source + ": source not found.");
  }
  if (IsCaseTwin(pass, index)) {
    pass.caseTwins[index] = true;
    error = platform_.errors().alreadyExists;
  }
  // The copy into a directory that is not there would only say "no such file"; the making of
  // the directory says why (no permission, a full disk).
  if (error != 0) {
    Failed(pass, index, error);
    return;
  }
  pass.directories.WillWrite(target, reached);
  if (move) {
    MovePair(pass, index);
  } else {
    CopyPair(pass, index);
  }
  pass.reachedNow = {};
}

// Only the file system can tell whether it ignores case, so the earlier pair is settled first
// and the two names are compared by the file they lead to; a pair without an earlier candidate
// costs nothing more.
bool Transfer::IsCaseTwin(Pass& pass, std::size_t index) {
  const std::optional<std::size_t> earlier = pass.twins.Earlier(pass.list, index);
  if (!earlier) return false;
  SettleAll(pass);
  return IsSameFile(platform_, pass.list[*earlier].targetPath, pass.list[index].targetPath);
}

void Transfer::Failed(Pass& pass, std::size_t index, ErrorCode error) {
  if (runner_ != nullptr && job_.options.transferMode == TransferMode::kCopy) {
    runner_->Fail(index, error);
    return;
  }
  CopyOutcome outcome;
  outcome.index = index;
  outcome.error = error;
  Settle(pass, outcome);
}

void Transfer::MovePair(Pass& pass, std::size_t index) {
  const std::string& source = pass.list[index].sourcePath;
  const std::string& target = pass.placedNow;
  // A move is logged as a copy is, a failed one a failure like a failed copy. A moved file
  // that is verified is read once at its new place; a moved link is not read through, since
  // from there it may lead elsewhere, or nowhere until the file it names is moved too.
  const bool counts = Counts(source);
  bool unlisted = false;
  const ManifestRecord* entry = ListedEntry(source, &unlisted);
  FileInfo info;
  const bool link = (counts || check_.manifest != nullptr) &&
                    platform_.Stat(source, false, &info) == 0 && info.type == FileType::kSymlink;
  CopyOutcome outcome;
  outcome.index = index;
  outcome.error = ReplaceByMove(platform_, source, target);
  if (outcome.error == platform_.errors().invalidArgument &&
      IsSameEntry(platform_, source, target)) {
    // No error code tells this: the file is where it should be, and is not aligned all the
    // same, as its source stays.
    pass.outcomes.MovedOntoItself(index, source);
    return;
  }
  if (outcome.error == 0 && link) {
    // What the check read through it matched the manifest already.
    if (counts && check_.checkedCrcs != nullptr) {
      outcome.crc = CheckedThroughLink(*check_.checkedCrcs, source);
    }
  } else if (outcome.error == 0 && check_.manifest != nullptr) {
    // Read once for both the manifest and the fingerprint.
    FileDigest digest;
    if (entry != nullptr || counts) outcome.error = DigestOfFile(platform_, target, &digest);
    if (outcome.error == 0 && counts) outcome.crc = digest.crc;
    outcome.differs =
        outcome.error == 0 && (unlisted || (entry != nullptr && !digest.Matches(*entry)));
    if (outcome.differs) pass.movedTo[index] = TakeOutOfTarget(pass, index);
  } else if (outcome.error == 0 && counts) {
    outcome.error = FileCrc32(platform_, target, &outcome.crc);
  }
  Settle(pass, outcome);
  // Only an empty directory goes, and never its parents.
  const std::string sourceDirectory = PathName(source).DirectoryPart();
  if (!sourceDirectory.empty()) {
    platform_.RemoveEmptyDirectory(sourceDirectory);
    pass.directories.Changed(sourceDirectory);
  }
}

// A moved file that is not what the manifest lists is no file of the checked tree: it goes back
// where it came from, or, when that fails, into the target's .corvata-removed folder, and stays
// only when neither can be had. Returns where it is now.
std::string Transfer::TakeOutOfTarget(Pass& pass, std::size_t index) {
  const std::string& source = pass.list[index].sourcePath;
  const std::string& placed = pass.placedNow;
  if (ReplaceByMove(platform_, placed, source) == 0) return source;
  const std::optional<std::string> below =
      job_.targetRoot.empty() ? std::nullopt
                              : PathBelow(job_.targetRoot, pass.list[index].targetPath);
  if (below) {
    if (pass.asideStamp.empty()) pass.asideStamp = UtcStamp(platform_.WallClockSeconds());
    const std::string aside =
        JoinPath(JoinPath(JoinPath(job_.targetRoot, kRemovedFolderName), pass.asideStamp), *below);
    if (PathName::MakeDirectoryTree(platform_, PathName(aside).DirectoryPart()) == 0 &&
        ReplaceByMove(platform_, placed, aside) == 0) {
      return aside;
    }
  }
  return pass.list[index].targetPath;
}

void Transfer::CopyPair(Pass& pass, std::size_t index) {
  const std::string& source = pass.list[index].sourcePath;
  bool unlisted = false;
  const ManifestRecord* entry = ListedEntry(source, &unlisted);
  if (unlisted) {
    // Not there when the source was checked: nothing vouches for it.
    pass.differs[index] = true;
    runner_->Fail(index, platform_.errors().invalidArgument);
    return;
  }
  CopyRequest request;
  request.index = index;
  request.source = source;
  request.target = pass.placedNow;
  request.directory = pass.reachedNow.held;
  request.takeCrc = Counts(source);
  if (entry != nullptr) request.expected = ExpectedContent{entry->hash, entry->size};
  runner_->Start(std::move(request));
}

void Transfer::SettleAll(Pass& pass) {
  if (runner_ != nullptr) Settle(pass, runner_->Drain());
}

// What a copy threw is rethrown once the others given back with it are reported: they ended
// too, and the log must say what became of each.
void Transfer::Settle(Pass& pass, const std::vector<CopyOutcome>& outcomes) {
  std::exception_ptr thrown;
  for (const CopyOutcome& outcome : outcomes) {
    if (outcome.thrown && !thrown) {
      thrown = outcome.thrown;
      continue;
    }
    Settle(pass, outcome);
  }
  if (thrown) std::rethrow_exception(thrown);
}

// What became of a pair, reported in list order once it is settled; whatever the outcome, a
// read-only target is left writable, so that the next run can replace it.
void Transfer::Settle(Pass& pass, const CopyOutcome& outcome) {
  if (outcome.thrown) std::rethrow_exception(outcome.thrown);
  const std::size_t index = outcome.index;
  const ErrorCode error = outcome.error;
  const bool move = job_.options.transferMode == TransferMode::kMove;
  if (const auto link = pass.links.find(index); link != pass.links.end()) {
    // Not even the write bit is touched: what the path names lies beyond the link.
    pass.outcomes.ThroughLink(index, link->second);
    return;
  }
  if (pass.caseTwins[index]) {
    // The file its name leads to is the earlier pair's, already settled.
    pass.outcomes.CaseTwin(index);
    return;
  }
  if (outcome.differs || pass.differs[index]) {
    // A copy of it was not put in place; a moved one was taken back out of the target.
    const bool moved = move && error == 0;
    pass.outcomes.NotAsListed(index, moved ? &pass.movedTo[index] : nullptr);
    ++pass.result.differing;
    return;
  }
  if (error != 0) {
    if (!move) ThrowIfSourceWentAway(job_.source);
    pass.outcomes.NotAligned(index, error);
  } else {
    pass.outcomes.Aligned(index, true);
    pass.result.placedFingerprint ^= outcome.crc;
  }
  // A copy that was named has the mode it was given; any other outcome leaves what was there.
  if (error != 0 || !outcome.placedWritable) LeaveTargetWritable(pass, index);
}

// LeaveWritable of a pair's target, its directory reached again as it was for the pair.
void Transfer::LeaveTargetWritable(Pass& pass, std::size_t index) {
  const std::string& target = pass.list[index].targetPath;
  const std::string again = pass.directories.PathAgain(
      target, target.substr(ParentDirectoryWithSeparator(target).size()));
  if (!again.empty()) LeaveWritable(platform_, again);
}

}  // namespace corvata
