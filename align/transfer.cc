#include "align/transfer.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "align/copy_finisher.h"
#include "align/copy_workers.h"
#include "align/replace_file.h"
#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_name.h"
#include "fs/path_text.h"
#include "platform/file.h"
#include "platform/forwarding_platform.h"

namespace corvata {

namespace {

// The directories whose entries the transfer changed. Each is synced once, when the transfer
// ends, however it ends: a rename is durable only once its directory is.
class ChangedDirectories {
 public:
  explicit ChangedDirectories(Platform& platform) : platform_(platform) {}
  ChangedDirectories(const ChangedDirectories&) = delete;
  ChangedDirectories& operator=(const ChangedDirectories&) = delete;
  ~ChangedDirectories() {
    for (const std::string& dir : order_) platform_.SyncDirectory(dir);
  }

  // True the first time dir is named.
  bool Add(const std::string& dir) {
    Sync(dir);
    return named_.insert(dir).second;
  }
  // Has dir synced as well, without naming it: true the first time it is asked for.
  bool Sync(const std::string& dir) {
    if (!synced_.insert(dir).second) return false;
    order_.push_back(dir);
    return true;
  }

 private:
  Platform& platform_;
  std::unordered_set<std::string> named_;
  std::unordered_set<std::string> synced_;
  std::vector<std::string> order_;
};

// What the check read through the link at source, which is one of checked's paths or the
// directory above some of them: the fingerprint was taken through links, and a move carries them
// as they are.
std::uint32_t CheckedThroughLink(const FileCrcMap& checked, const std::string& source) {
  std::uint32_t crc = 0;
  if (auto it = checked.find(source); it != checked.end()) crc = it->second;
  const std::string below = JoinPath(source, "");
  for (auto it = checked.lower_bound(below); it != checked.end() && it->first.starts_with(below);
       ++it) {
    crc ^= it->second;
  }
  return crc;
}

// The sizes of the sources as the transfer begins, for the progress shown to the user: a source
// that cannot be looked at counts as empty here and fails, or not, in its turn.
std::vector<std::uint64_t> SourceSizes(Platform& platform, const AlignedList& list) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(list.size());
  for (const AlignedPair& pair : list) {
    FileInfo info;
    sizes.push_back(platform.Stat(pair.sourcePath, true, &info) == 0 ? info.size : 0);
  }
  return sizes;
}

// Copies written on the workers wait, open, for one sync of the file system for all of them:
// a commit comes once this many, or this many bytes, wait, so that the progress shown moves on
// steadily and the page cache holds little that waits; no more than twice as many are open.
constexpr std::size_t kCommitBatch = 128;
constexpr std::uint64_t kCommitBytes = std::uint64_t{64} << 20;

}  // namespace

// What a worker leaves of the copy it made, for the transfer's own thread to settle.
struct Transfer::WorkerOutcome {
  ErrorCode error = 0;
  bool differs = false;
  std::uint32_t crc = 0;
  std::exception_ptr thrown;
  bool ended = false;  // set on the transfer's thread once the worker is done with it
  // Written, checked, not yet durable nor named: it waits for the next commit.
  PendingCopy written;
  bool waitsForCommit = false;
  // The copy was given a mode with the owner's write bit: once named, the target is writable.
  bool placedWritable = false;
  // The pairs after this one whose copies the same job names.
  std::vector<std::size_t> namedWith;
};

// What one Run keeps while it works through its list.
struct Transfer::Pass {
  Pass(Platform& platform, const AlignedList& pairs, bool verified, const std::string& sourceDir,
       bool overlap, bool hashed, bool parallel)
      : list(pairs),
        sourceRoot(verified ? FullPathName(platform, sourceDir) : std::string()),
        differs(pairs.size(), false),
        sizes(SourceSizes(platform, pairs)),
        crcs(pairs.size(), 0),
        links(pairs.size()),
        held(pairs.size()),
        placed(pairs.size()),
        changed(platform),
        finisher(platform,
                 hashed ? CopyFinisher::kDefaultHashedCopies : CopyFinisher::kDefaultCopies,
                 CopyFinisher::kDefaultBytes, overlap),
        workerPlatform(platform) {
    if (!parallel) return;
    outcomes.resize(pairs.size());
    workers.emplace(CopyWorkers::WorkerCount(platform));
  }

  const AlignedList& list;
  // Which placed files count towards the fingerprint, and which manifest entry each must match,
  // is decided by their place below the source, as when the source was checked.
  const std::string sourceRoot;
  // Which pairs are not what the manifest lists.
  std::vector<bool> differs;
  const std::vector<std::uint64_t> sizes;
  // The CRC of each pair's placed file, taken when it was placed and counted once it is settled.
  std::vector<std::uint32_t> crcs;
  // For each pair whose target path meets a link below the target directory: that link.
  std::vector<std::string> links;
  // For each pair on its way, its target's directory, held open until the pair is settled, and
  // the path that names the target there through it: what is written and renamed there cannot
  // be led elsewhere by a link put in the directory's place after it was reached. Kept longer
  // than the copies on their way below.
  std::vector<std::shared_ptr<File>> held;
  std::vector<std::string> placed;
  // The directory the last pair reached, while its path is pinned to the handle (a link put in
  // its place is not followed through it): the next pairs of the same directory, listed one
  // after another, write there through it instead of walking down again.
  std::string lastDirectory;
  std::shared_ptr<File> lastHeld;
  std::string lastHeldPath;
  // The first pair of each target path as LowerCaseAscii gives it, and which pairs were found to
  // name a file an earlier pair placed under another letter case.
  std::unordered_map<std::string, std::size_t> firstOfFoldedTarget;
  std::vector<bool> caseTwins = std::vector<bool>(list.size(), false);
  TransferResult result;
  // In this order, so that the copies still waiting are finished, and reported, before the
  // directories are synced: a rename is durable only once its directory is.
  ChangedDirectories changed;
  CopyFinisher finisher;
  // Without pauses, each copy is made whole on a worker: the platform they see (declared before
  // what they leave, which may hold a copy abandoned through it), what the workers leave, and the
  // pairs settled so far, in list order. The workers are declared last so that they end, their
  // copies done, before anything they write to or through goes.
  FinishingPlatform workerPlatform;
  std::vector<WorkerOutcome> outcomes;
  // Which pairs' targets are known to be writable once their copy is named, without a look.
  std::vector<bool> placedWritable = std::vector<bool>(list.size(), false);
  std::size_t settledInOrder = 0;
  // Whether the copies are made durable together (Platform::SyncFileSystem), until the system
  // says it cannot; and how many wait for it.
  bool commitTogether = true;
  std::size_t waitingForCommit = 0;
  std::uint64_t bytesWaitingForCommit = 0;
  // A copy named since the last sync of the file system, whose names that sync did not cover.
  std::optional<std::size_t> namedSinceSync;
  std::optional<CopyWorkers> workers;
};

std::string NotAlignedDiagnostic(Platform& platform, const std::string& target, ErrorCode error) {
  return SystemErrorText(target + " not aligned", error, platform.DescribeError(error));
}

std::string ThroughLinkDiagnostic(const std::string& target, const std::string& link) {
  return "corvata: " + target + " not aligned: the path leads through a link (" + link + ").";
}

std::string CaseTwinDiagnostic(const std::string& target) {
  return "corvata: " + target +
         " not aligned: another source file has the same name but for letter case.";
}

Transfer::Transfer(Platform& platform, Log& log, AlignmentProgress& progress,
                   const AlignmentOptions& options,
                   std::optional<std::uint32_t> verifiedFingerprint, const FileCrcMap* checkedCrcs,
                   const Manifest* manifest)
    : platform_(platform),
      log_(log),
      progress_(progress),
      mode_(options.transferMode),
      overlapDiskWaits_(options.overlapDiskWaits),
      pause_(options.pauseBeforeEachFile),
      sourceDir_(options.sourceDir),
      targetRoot_(FullPathName(platform, options.targetDir)),
      verifiedFingerprint_(verifiedFingerprint),
      checkedCrcs_(checkedCrcs),
      manifest_(manifest) {}

TransferResult Transfer::Run(const AlignedList& list) {
  Pass pass(platform_, list, verifiedFingerprint_.has_value() || manifest_ != nullptr, sourceDir_,
            overlapDiskWaits_, manifest_ != nullptr,
            pause_.count() == 0 && mode_ == TransferMode::kCopy && overlapDiskWaits_);
  std::uint64_t totalBytes = 0;
  for (std::uint64_t size : pass.sizes) totalBytes += size;
  progress_.TransferStarting(list.size(), totalBytes);
  try {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (pause_.count() > 0) platform_.Sleep(pause_);
      progress_.PumpMessages();
      SettleFinished(pass);
      // A stop request (a signal, the window closed) ends the transfer between two files; the
      // files aligned so far stay aligned.
      if (progress_.StopRequested()) throw StopException();
      if (pass.workers) WaitForWorkerRoom(pass);
      TransferPair(pass, i);
    }
    // The user interface stays alive while the last copies end.
    while (pass.workers && pass.workers->InFlight() > 0) {
      if (TakeFromWorkers(pass, kWorkerWait) == 0) progress_.PumpMessages();
    }
    SettleAll(pass);
  } catch (...) {
    // However the transfer ends, the copies on their way are completed first, and the log says
    // what became of each: what it reports is exactly what stands in the target.
    SettleAll(pass);
    throw;
  }
  return pass.result;
}

bool Transfer::Counts(const Pass& pass, const std::string& source) const {
  if (!verifiedFingerprint_) return false;
  std::optional<std::string> below = PathBelow(pass.sourceRoot, source);
  return below && CountsInFingerprint(*below);
}

// With a manifest: the entry source must match, or null, with *unlisted true unless source is one
// of the three top files a manifest never lists. Without one: null, and *unlisted false.
const ManifestEntry* Transfer::ListedEntry(const Pass& pass, const std::string& source,
                                           bool* unlisted) const {
  *unlisted = false;
  if (manifest_ == nullptr) return nullptr;
  const ManifestEntry* entry = FindManifestEntry(*manifest_, pass.sourceRoot, source);
  if (entry == nullptr) {
    std::optional<std::string> below = PathBelow(pass.sourceRoot, source);
    *unlisted = !below || !LeftOutOfManifest(*below);
  }
  return entry;
}

void Transfer::TransferPair(Pass& pass, std::size_t index) {
  const std::string& source = pass.list[index].sourcePath;
  const std::string& target = pass.list[index].targetPath;
  const std::string directory = PathName(target).DirectoryPart();
  std::string heldPath;
  ErrorCode directoryError = 0;
  if (pass.lastHeld && pass.lastDirectory == directory) {
    pass.held[index] = pass.lastHeld;
    heldPath = pass.lastHeldPath;
  } else {
    HeldDirectory held;
    directoryError = PrepareTargetDirectory(target, &pass.links[index], &held);
    pass.lastHeld.reset();
    if (held.handle != kNoHandle) {
      pass.held[index] = std::make_shared<File>(platform_, held.handle);
      if (directoryError == 0 && held.pinned && pass.links[index].empty()) {
        pass.lastDirectory = directory;
        pass.lastHeld = pass.held[index];
        pass.lastHeldPath = held.path;
      }
    }
    heldPath = held.path;
  }
  const std::string name = target.substr(ParentDirectoryWithSeparator(target).size());
  pass.placed[index] = heldPath.empty() ? target : JoinPath(heldPath, name);
  // Failed like any pair, so that it is reported in its turn; Settle says why.
  if (!pass.links[index].empty()) directoryError = platform_.errors().loop;
  if (!platform_.Exists(source)) {
    throw CorvataException((mode_ == TransferMode::kMove ? "Move file " : "Copy file ") + source +
                           ": source not found.");
  }
  if (IsCaseTwin(pass, index)) {
    // Reported in its turn like any failure; Settle says why.
    pass.caseTwins[index] = true;
    directoryError = platform_.errors().alreadyExists;
  }
  // The copy into a directory that is not there would only say "no such file"; the making of
  // the directory says why (no permission, a full disk). Reported in its turn, after the copies
  // still on their way.
  if (directoryError != 0) {
    if (mode_ == TransferMode::kMove) {
      Settle(pass, index, directoryError);
    } else {
      HandOverFailed(pass, index, directoryError);
    }
    return;
  }
  // The first write into a directory clears what killed runs left there; a copy of this
  // process's that is still on its way is not stale.
  if (pass.changed.Add(directory)) {
    RemoveStaleTemporaryFiles(platform_, heldPath.empty() ? directory : heldPath);
    // A directory made for the pair is an entry of the one above it, which a power loss forgets
    // unless that one is synced too: so is each directory up to the target directory.
    for (std::string level = ParentDirectory(directory);
         !targetRoot_.empty() && PathBelow(targetRoot_, level);) {
      const std::string above = ParentDirectoryWithSeparator(level);
      if (!pass.changed.Sync(above)) break;
      level = ParentDirectory(above);
    }
  }
  if (mode_ == TransferMode::kMove) {
    MovePair(pass, index);
  } else {
    CopyPair(pass, index);
  }
}

// Two source files whose paths differ only in letter case have one target file where the target's
// file system ignores case (Windows, a case-insensitive mount): the second would replace the
// first. Only the file system can tell whether it ignores case, so the earlier pair is settled
// first and the two names are compared by the file they lead to; a pair without an earlier
// candidate costs nothing more.
bool Transfer::IsCaseTwin(Pass& pass, std::size_t index) {
  const std::string& target = pass.list[index].targetPath;
  const auto [first, isFirst] = pass.firstOfFoldedTarget.emplace(LowerCaseAscii(target), index);
  if (isFirst) return false;
  const std::string& earlier = pass.list[first->second].targetPath;
  if (earlier == target) return false;
  SettleAll(pass);
  FileInfo earlierInfo;
  FileInfo info;
  return platform_.Stat(earlier, false, &earlierInfo) == 0 &&
         platform_.Stat(target, false, &info) == 0 && earlierInfo.device == info.device &&
         earlierInfo.inode == info.inode;
}

// Whoever may write below the target directory could plant a link there and have the copy
// written anywhere the run may write, or two source files land in one target: below it, each
// level is reached without following a link. A caller that named no target directory has the
// directories made as the target's path names them.
ErrorCode Transfer::PrepareTargetDirectory(const std::string& target, std::string* link,
                                           HeldDirectory* held) {
  const std::optional<std::string> below =
      targetRoot_.empty() ? std::nullopt : PathBelow(targetRoot_, target);
  if (!below) {
    PathName name(target);
    if (name.DirectoryExists(platform_)) return 0;
    return PathName::MakeDirectoryTree(platform_, name.DirectoryPart());
  }
  const std::string levels = ParentDirectory(*below);
  ErrorCode error = platform_.ReachDirectoryBeneath(targetRoot_, levels, true, link, held);
  if (error == platform_.errors().notFound) {
    // The target directory itself is made as it is named, links and all: the user named it.
    if (ErrorCode made = PathName::MakeDirectoryTree(platform_, targetRoot_)) return made;
    error = platform_.ReachDirectoryBeneath(targetRoot_, levels, true, link, held);
  }
  return error;
}

void Transfer::MovePair(Pass& pass, std::size_t index) {
  const std::string& source = pass.list[index].sourcePath;
  const std::string& target = pass.placed[index];
  // A successful move is not logged; a failed one is a failure like a failed copy. A moved file
  // that is verified is read once at its new place; a moved link is not read through, since
  // from there it may lead elsewhere, or nowhere until the file it names is moved too.
  const bool counts = Counts(pass, source);
  bool unlisted = false;
  const ManifestEntry* entry = ListedEntry(pass, source, &unlisted);
  FileInfo info;
  const bool link = (counts || manifest_ != nullptr) && platform_.Stat(source, false, &info) == 0 &&
                    info.type == FileType::kSymlink;
  ErrorCode error = ReplaceByMove(platform_, source, target);
  if (error == platform_.errors().invalidArgument && IsSameEntry(platform_, source, target)) {
    // No error code tells this: the file is where it should be, and is not aligned all the
    // same, as its source stays.
    log_.Write(kLogMoveOntoItself, target.c_str(), source.c_str());
    progress_.ShowDiagnostic("corvata: " + target + " not aligned: it is the source file " +
                             source + " itself, reached another way; nothing was moved.");
    ++pass.result.notAligned;
    progress_.FileDone(pass.sizes[index], false);
    return;
  }
  if (error == 0 && link) {
    // What the check read through it matched the manifest already.
    if (counts) {
      pass.crcs[index] = checkedCrcs_ != nullptr ? CheckedThroughLink(*checkedCrcs_, source) : 0;
    }
  } else if (error == 0 && manifest_ != nullptr) {
    // Read once for both the manifest and the fingerprint.
    FileDigest digest;
    if (entry != nullptr || counts) error = DigestOfFile(platform_, target, &digest);
    if (error == 0 && counts) pass.crcs[index] = digest.crc;
    if (error == 0) pass.differs[index] = unlisted || (entry != nullptr && !digest.Matches(*entry));
  } else if (error == 0 && counts) {
    error = FileCrc32(platform_, target, &pass.crcs[index]);
  }
  Settle(pass, index, error);
  // Only an empty directory goes, and never its parents.
  const std::string sourceDirectory = PathName(source).DirectoryPart();
  if (!sourceDirectory.empty()) {
    platform_.RemoveEmptyDirectory(sourceDirectory);
    pass.changed.Add(sourceDirectory);
  }
}

void Transfer::CopyPair(Pass& pass, std::size_t index) {
  const std::string& source = pass.list[index].sourcePath;
  // The copy's data is written here; its wait for the disk and its rename happen on the
  // finisher's thread while this one pauses and copies the next file.
  PendingCopy pending;
  std::uint32_t* crc = Counts(pass, source) ? &pass.crcs[index] : nullptr;
  bool unlisted = false;
  const ManifestEntry* entry = ListedEntry(pass, source, &unlisted);
  std::optional<ExpectedContent> expected;
  if (entry != nullptr) expected = ExpectedContent{entry->hash, entry->size};
  if (unlisted) {
    // Not there when the source was checked: nothing vouches for it. Settle says why.
    pass.differs[index] = true;
    HandOverFailed(pass, index, platform_.errors().invalidArgument);
    return;
  }
  if (pass.workers) {
    CopyOnWorker(pass, index, crc != nullptr, expected);
    return;
  }
  if (ErrorCode error = StartCopy(platform_, source, pass.placed[index], &pending, crc)) {
    pass.finisher.AddFailed(index, error);
  } else {
    pass.finisher.Add(index, std::move(pending), expected);
  }
  // In line, the copy is finished already: it is reported before the next pause.
  if (!overlapDiskWaits_) SettleFinished(pass);
}

void Transfer::HandOverFailed(Pass& pass, std::size_t index, ErrorCode error) {
  if (pass.workers) {
    pass.outcomes[index].error = error;
    pass.outcomes[index].ended = true;
    SettleInOrder(pass);
    return;
  }
  pass.finisher.AddFailed(index, error);
  if (!overlapDiskWaits_) SettleFinished(pass);
}

// The whole copy on a worker: read once (its CRC taken on the way when it counts), read back and
// hashed when the manifest lists it, made durable, and only then named. The target's directory
// was reached and is held by this thread: the worker writes and renames through it.
void Transfer::CopyOnWorker(Pass& pass, std::size_t index, bool counts,
                            const std::optional<ExpectedContent>& expected) {
  WorkerOutcome* outcome = &pass.outcomes[index];
  Platform* platform = &pass.workerPlatform;
  pass.workers->Submit(index, [platform, outcome, counts, expected, together = pass.commitTogether,
                               source = pass.list[index].sourcePath, target = pass.placed[index]] {
    PendingCopy pending;
    ErrorCode error =
        StartCopy(*platform, source, target, &pending, counts ? &outcome->crc : nullptr);
    if (error == 0) outcome->placedWritable = !pending.readOnly();
    if (error == 0 && expected) {
      FileHash hash{};
      std::uint64_t size = 0;
      error = pending.HashWritten(&hash, &size);
      if (error == 0 && (hash != expected->hash || size != expected->size)) {
        outcome->differs = true;  // abandoned with pending: the target stays as it was
        return;
      }
    }
    if (error == 0 && together) {
      outcome->written = std::move(pending);
      outcome->waitsForCommit = true;
      return;
    }
    if (error == 0) error = pending.Finish();
    outcome->error = error;
  });
}

void Transfer::WaitForWorkerRoom(Pass& pass) {
  while (!pass.workers->HasRoom() || pass.waitingForCommit >= 2 * kCommitBatch) {
    TakeFromWorkers(pass, kWorkerWait);
    progress_.PumpMessages();
    // The copies in flight go on to their end; no more start.
    if (progress_.StopRequested()) throw StopException();
  }
}

std::size_t Transfer::TakeFromWorkers(Pass& pass, std::chrono::milliseconds wait) {
  const std::vector<CopyWorkers::Done> taken = pass.workers->TakeDone(wait);
  for (const CopyWorkers::Done& done : taken) MarkEnded(pass, done);
  if (pass.waitingForCommit >= kCommitBatch || pass.bytesWaitingForCommit >= kCommitBytes) {
    Commit(pass);
  }
  SettleInOrder(pass);
  return taken.size();
}

void Transfer::MarkEnded(Pass& pass, const CopyWorkers::Done& done) {
  WorkerOutcome& outcome = pass.outcomes[done.index];
  // A naming job leaves what it threw with the pair it named then (Commit).
  if (done.thrown) outcome.thrown = done.thrown;
  outcome.ended = true;
  for (std::size_t other : std::exchange(outcome.namedWith, {})) pass.outcomes[other].ended = true;
  if (!outcome.waitsForCommit) return;
  ++pass.waitingForCommit;
  pass.bytesWaitingForCommit += outcome.written.size();
}

// Makes the copies that ended and wait for it durable with one sync of the target's file
// system, then has the workers name them: this thread, naming thousands of small files one
// after the other, would keep the next copies from being handed over. The names are made
// durable by the next such sync, or by SyncNames at the end (the directories are synced at the
// end as always). Where the system has no such sync, or it fails, each copy is made durable on
// its own on a worker before it is named.
void Transfer::Commit(Pass& pass) {
  std::vector<std::size_t> ready;
  for (std::size_t i = pass.settledInOrder; i < pass.outcomes.size(); ++i) {
    if (pass.outcomes[i].ended && pass.outcomes[i].waitsForCommit) ready.push_back(i);
  }
  if (ready.empty()) return;
  ErrorCode synced = platform_.errors().notSupported;
  if (pass.commitTogether) {
    synced = platform_.SyncFileSystem(pass.outcomes[ready.front()].written.handle());
    if (synced == platform_.errors().notSupported) pass.commitTogether = false;
  }
  if (synced == 0) pass.namedSinceSync.reset();
  // One job for the copies of one directory that follow each other in the list: names given in
  // one directory at once only wait for each other's lock on it.
  for (std::size_t first = 0; first < ready.size();) {
    const std::string directory = ParentDirectoryWithSeparator(pass.list[ready[first]].targetPath);
    std::size_t end = first + 1;
    while (end < ready.size() &&
           ParentDirectoryWithSeparator(pass.list[ready[end]].targetPath) == directory) {
      ++end;
    }
    std::vector<WorkerOutcome*> named;
    for (std::size_t i = first; i < end; ++i) {
      WorkerOutcome* outcome = &pass.outcomes[ready[i]];
      pass.bytesWaitingForCommit -= outcome->written.size();
      --pass.waitingForCommit;
      outcome->waitsForCommit = false;
      outcome->ended = false;
      named.push_back(outcome);
      if (i > first) pass.outcomes[ready[first]].namedWith.push_back(ready[i]);
    }
    // Should a naming throw, what it threw is that pair's, rethrown in its turn, and the copies
    // after it are not named: not aligned, abandoned with their outcomes, the targets as they were.
    for (WorkerOutcome* outcome : named) outcome->error = platform_.errors().interrupted;
    pass.workers->Submit(ready[first], [named = std::move(named), durable = synced == 0] {
      for (WorkerOutcome* outcome : named) {
        try {
          outcome->error = outcome->written.Finish(durable);
        } catch (...) {
          outcome->thrown = std::current_exception();
          return;
        }
      }
    });
    first = end;
  }
  if (synced == 0) pass.namedSinceSync = ready.back();
}

// Makes the names the last Commit gave durable with one more sync of the file system, once they
// are all given.
void Transfer::SyncNames(Pass& pass) {
  if (!pass.namedSinceSync) return;
  File placed;
  if (File::OpenForReading(platform_, pass.placed[*pass.namedSinceSync], &placed) == 0) {
    platform_.SyncFileSystem(placed.get());
  }
  pass.namedSinceSync.reset();
}

// Reports the pairs whose copies ended, in list order, as the sequential transfer does.
void Transfer::SettleInOrder(Pass& pass) {
  while (pass.settledInOrder < pass.outcomes.size() && pass.outcomes[pass.settledInOrder].ended &&
         !pass.outcomes[pass.settledInOrder].waitsForCommit) {
    const std::size_t index = pass.settledInOrder++;
    WorkerOutcome& outcome = pass.outcomes[index];
    if (outcome.thrown) std::rethrow_exception(std::exchange(outcome.thrown, nullptr));
    if (outcome.differs) pass.differs[index] = true;
    pass.crcs[index] = outcome.crc;
    pass.placedWritable[index] = outcome.placedWritable;
    Settle(pass, index, outcome.error);
  }
}

void Transfer::SettleFinished(Pass& pass) {
  if (pass.workers) {
    TakeFromWorkers(pass, std::chrono::milliseconds(0));
    return;
  }
  for (const CopyFinisher::Finished& copy : pass.finisher.TakeFinished()) {
    if (copy.differs) pass.differs[copy.index] = true;
    Settle(pass, copy.index, copy.error);
  }
}

void Transfer::SettleAll(Pass& pass) {
  if (pass.workers) {
    for (const CopyWorkers::Done& done : pass.workers->Drain()) MarkEnded(pass, done);
    Commit(pass);
    for (const CopyWorkers::Done& done : pass.workers->Drain()) MarkEnded(pass, done);
    SyncNames(pass);
    SettleInOrder(pass);
    return;
  }
  for (const CopyFinisher::Finished& copy : pass.finisher.Drain()) {
    if (copy.differs) pass.differs[copy.index] = true;
    Settle(pass, copy.index, copy.error);
  }
}

// What became of a pair, reported in list order once it is settled: logged and counted, and
// whatever the outcome a read-only target is left writable, so that the next run can replace it
// (a link is not followed: it is never read-only itself).
void Transfer::Settle(Pass& pass, std::size_t index, ErrorCode error) {
  const std::string& target = pass.list[index].targetPath;
  if (const std::string& link = pass.links[index]; !link.empty()) {
    // Not even the write bit is touched: what the path names lies beyond the link.
    log_.Write(kLogThroughLink, target.c_str(), link.c_str());
    progress_.ShowDiagnostic(ThroughLinkDiagnostic(target, link));
    ++pass.result.notAligned;
    progress_.FileDone(pass.sizes[index], false);
    return;
  }
  if (pass.caseTwins[index]) {
    // The file its name leads to is the earlier pair's, already settled.
    log_.Write(kLogCaseTwin, target.c_str());
    progress_.ShowDiagnostic(CaseTwinDiagnostic(target));
    ++pass.result.notAligned;
    progress_.FileDone(pass.sizes[index], false);
    return;
  }
  if (pass.differs[index]) {
    // A copy of it was not put in place; a moved one is there, but is no file of the checked tree.
    const bool moved = mode_ == TransferMode::kMove && error == 0;
    log_.Write(moved ? kLogMovedNotAsListed : kLogNotAsListed, target.c_str());
    progress_.ShowDiagnostic(
        "corvata: " + target + (moved ? " was moved, but it" : " not aligned: it") +
        " is not what the manifest lists; the source changed after the check.");
    ++pass.result.differing;
    if (!moved) {
      ++pass.result.notAligned;
      pass.held[index].reset();
      progress_.FileDone(pass.sizes[index], false);
      return;
    }
  }
  if (error != 0) {
    log_.Write(kLogNotAligned, target.c_str(), error);
    progress_.ShowDiagnostic(NotAlignedDiagnostic(platform_, target, error));
    ++pass.result.notAligned;
  } else {
    if (mode_ != TransferMode::kMove) log_.Write(kLogAlignedSuccessfully, target.c_str());
    ++pass.result.aligned;
    pass.result.placedFingerprint ^= pass.crcs[index];
  }
  // A copy that was named has the mode it was given; any other outcome leaves what was there.
  FileInfo info;
  const std::string& placed = pass.placed[index];
  if ((error != 0 || !pass.placedWritable[index]) && platform_.Stat(placed, false, &info) == 0 &&
      info.readOnly) {
    platform_.MakeWritable(placed);
  }
  pass.held[index].reset();
  progress_.FileDone(pass.sizes[index], error == 0);
}

}  // namespace corvata
