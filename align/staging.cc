#include "align/staging.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "align/copy_workers.h"
#include "align/fingerprint_gate.h"
#include "align/journal.h"
#include "align/replace_file.h"
#include "align/target_lock.h"
#include "align/transfer.h"
#include "base/corvata_exception.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_name.h"
#include "fs/path_syntax.h"
#include "fs/path_text.h"
#include "fs/text_file.h"
#include "platform/file.h"

namespace corvata {
namespace {

// True when the file at staged (an existing file this run made) is reached by its name with the
// case of every ASCII letter turned: its file system ignores letter case there.
bool IgnoresCase(Platform& platform, const std::string& staged) {
  const std::string dir = ParentDirectoryWithSeparator(staged);
  std::string turned = staged.substr(dir.size());
  bool changed = false;
  for (char& c : turned) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A'), changed = true;
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a'), changed = true;
  }
  FileInfo info;
  FileInfo turnedInfo;
  return changed && platform.Stat(staged, false, &info) == 0 &&
         platform.Stat(dir + turned, false, &turnedInfo) == 0 && info.device == turnedInfo.device &&
         info.inode == turnedInfo.inode;
}

// True when paths a and b both exist and are one file (on a file system that ignores case, two
// spellings of one name).
bool IsSameFile(Platform& platform, const std::string& a, const std::string& b) {
  FileInfo infoA;
  FileInfo infoB;
  return platform.Stat(a, false, &infoA) == 0 && platform.Stat(b, false, &infoB) == 0 &&
         infoA.device == infoB.device && infoA.inode == infoB.inode;
}

// levels (native separators) with '/' between them, as the journal writes paths.
std::string Slashed(std::string levels) {
  for (char& c : levels) {
    if (NativeSyntax().separators.find(c) != std::string_view::npos) c = '/';
  }
  return levels;
}

// What one run of staging keeps, and takes back out of the target when it does not go on.
class Stage {
 public:
  Stage(Platform& platform, const std::string& root) : platform_(platform), root_(root) {}
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // Makes the target directory when it is missing (remembered, and locked as a run's target
  // is), then reaches levels below it link-safely, remembering each level it made.
  ErrorCode Reach(Log& log, AlignmentProgress& progress, const std::string& levels,
                  std::string* link, HeldDirectory* held) {
    // Only a target that is surely missing is made here: one that merely could not be looked
    // at is the aligner's, locked already.
    FileInfo info;
    if (!rootMade_ && platform_.Stat(root_, false, &info) == platform_.errors().notFound) {
      if (ErrorCode made = PathName::MakeDirectoryTree(platform_, root_)) return made;
      rootMade_ = true;
      if (ErrorCode locked = LockTargetDirectory(platform_, log, progress, root_, &lock_)) {
        return locked;
      }
    }
    // The levels that are missing now are the ones the reach below makes.
    std::string prefix;
    bool missing = false;
    for (std::size_t pos = 0; pos <= levels.size() && !levels.empty();) {
      std::size_t end = levels.find_first_of(NativeSyntax().separators, pos);
      if (end == std::string::npos) end = levels.size();
      prefix = levels.substr(0, end);
      const std::string path = JoinPath(root_, prefix);
      if (!missing && !platform_.Exists(path)) missing = true;
      if (missing && madeSeen_.insert(path).second) made_.push_back(path);
      pos = end + 1;
    }
    return platform_.ReachDirectoryBeneath(root_, levels, true, link, held);
  }

  // Removes every directory made for the staging, deepest first (the staged files are gone).
  void TakeBack() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) platform_.RemoveEmptyDirectory(*it);
    made_.clear();
    lock_.Close();
    if (rootMade_) platform_.RemoveEmptyDirectory(root_);
    rootMade_ = false;
  }

 private:
  Platform& platform_;
  const std::string root_;
  std::vector<std::string> made_;
  std::set<std::string> madeSeen_;
  bool rootMade_ = false;
  File lock_;
};

// What staging one pair left, on a worker or on the staging's own thread.
struct StagedPair {
  // Its copy was started (else it was not aligned, and said so, or not reached).
  bool handed = false;
  bool ended = false;  // its staging ended, or it was never handed over
  ErrorCode error = 0;
  std::exception_ptr thrown;
  FileDigest digest;   // of what was staged
  std::string staged;  // the staged file, once staged
  // A fingerprint file copied from the source: the number its copy holds.
  std::optional<std::uint32_t> number;
};

// Whether the staged files' data is made durable together, by one sync of the target's file
// system (Platform::SyncFileSystem), asked once of the first file staged: where the system has no
// such sync, each file is made durable on its own as it is staged.
struct TogetherOrEach {
  std::once_flag asked;
  bool together = false;
};

// Copies source (from bytes, what a gate read of it, when given) into a hidden temporary file
// for the target staging, takes its CRC, hash and size into pair, and leaves it there, closed,
// its path in pair->staged, its data made durable here unless sync says the caller makes it
// durable together with the others. With readNumber, the number the copy holds, read back.
// Returns 0 or the error, with nothing left.
ErrorCode StageOne(Platform& platform, const std::string& source, const std::string* bytes,
                   const std::string& staging, bool readNumber, TogetherOrEach* sync,
                   StagedPair* pair) {
  PendingCopy pending;
  ErrorCode error =
      bytes != nullptr
          ? StartCopyOfBytes(platform, source, *bytes, staging, &pending, &pair->digest.crc)
          : StartCopy(platform, source, staging, &pending, &pair->digest.crc);
  if (error == 0) error = pending.HashWritten(&pair->digest.hash, &pair->digest.size);
  bool later = false;
  if (error == 0 && sync != nullptr) {
    std::call_once(sync->asked,
                   [&] { sync->together = platform.SyncFileSystem(pending.handle()) == 0; });
    later = sync->together;
  }
  if (error == 0) error = pending.Stage(&pair->staged, later);
  if (error == 0 && readNumber) {
    const FirstLine line = ReadFirstLine(platform, pair->staged);
    error = line.openError != 0 ? line.openError : line.readError;
    if (error == 0) pair->number = ParseFingerprintNumber(line.text);
  }
  if (error != 0 && !pair->staged.empty()) {
    platform.RemoveFile(pair->staged);
    pair->staged.clear();
  }
  return error;
}

// True when the fingerprint or the manifest covers the file at below (native, below the
// source's root): it must be read for the check.
bool Checked(const StagedCheck& check, const std::string& below) {
  return (check.fingerprint && CountsInFingerprint(below)) ||
         (check.manifest != nullptr && !LeftOutOfManifest(Slashed(below)));
}

// Reads every file of check.files that the check covers and that is not in *read yet, on the
// fingerprint's threads, into *read; one that is missing now goes into *vanished. One that
// cannot be read throws as the check does.
void ReadTheRest(Platform& platform, const std::string& sourceRoot, const StagedCheck& check,
                 std::map<std::string, FileDigest>* read, std::vector<std::string>* vanished) {
  std::vector<std::string> rest;
  for (const std::string& file : *check.files) {
    const std::optional<std::string> below = PathBelow(sourceRoot, file);
    if (below && Checked(check, *below) && read->find(file) == read->end()) rest.push_back(file);
  }
  std::vector<ErrorCode> errors;
  const std::vector<FileDigest> digests = DigestOfEachFile(platform, rest, &errors);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (errors[i] == platform.errors().notFound && !platform.Exists(rest[i])) {
      vanished->push_back(rest[i]);
    } else if (errors[i] != 0) {
      ThrowCannotRead(rest[i], errors[i]);
    } else {
      read->emplace(rest[i], digests[i]);
    }
  }
}

// Why the tree read (read, by listed path) does not match check, one line each; *matches false
// when it does not, which a tree without a manifest gives no reason for.
std::vector<std::string> TreeMismatch(const std::string& sourceRoot, const StagedCheck& check,
                                      const std::map<std::string, FileDigest>& read,
                                      bool* matches) {
  ScannedTree tree;
  for (const auto& [file, digest] : read) {
    const std::optional<std::string> below = PathBelow(sourceRoot, file);
    if (!below) continue;
    if (CountsInFingerprint(*below)) tree.fingerprint ^= digest.crc;
    const std::string slashed = Slashed(*below);
    if (check.manifest != nullptr && !LeftOutOfManifest(slashed)) {
      tree.files.push_back({slashed, digest.hash, digest.size, 0});
    }
  }
  if (check.manifest == nullptr) {
    *matches = !check.fingerprint || tree.fingerprint == *check.fingerprint;
    return {};
  }
  std::sort(tree.files.begin(), tree.files.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  std::vector<std::string> reasons =
      ManifestMismatchReasons(tree, *check.manifest, check.fingerprint);
  *matches = reasons.empty();
  return reasons;
}

}  // namespace

std::string PuttingInPlaceText(std::size_t files) {
  return "Putting " + std::to_string(files) + (files == 1 ? " file" : " files") + " in place.";
}

std::string WouldStageText(std::size_t files) {
  return "Would stage " + std::to_string(files) + (files == 1 ? " file" : " files") +
         ", then put " + (files == 1 ? "it" : "them") + " in place at once.";
}

StagingResult StageAndPlace(Platform& platform, Log& log, AlignmentProgress& progress,
                            const AlignmentOptions& options, const AlignedList& list,
                            const StagedCheck& check) {
  const std::string root = FullPathName(platform, options.targetDir);
  const std::string sourceRoot = FullPathName(platform, options.sourceDir);
  const Manifest* const manifest = check.manifest;
  StagingResult result;
  std::vector<std::uint64_t> sizes;
  std::uint64_t total = 0;
  for (const AlignedPair& pair : list) {
    FileInfo info;
    sizes.push_back(platform.Stat(pair.sourcePath, true, &info) == 0 ? info.size : 0);
    total += sizes.back();
  }
  if (!list.empty()) progress.TransferStarting(list.size(), total);
  Stage stage(platform, root);
  // What each pair's staging left, and its directory, held open until the files are placed.
  std::vector<StagedPair> pairs(list.size());
  std::vector<File> held(list.size());
  std::vector<std::string> dirs(list.size());  // each pair's directory, as held
  std::set<std::string> cleared;
  // For each target by its name in lower case, the first pair's: a later one that differs from
  // it only in letter case would replace it where the file system ignores case.
  std::map<std::string, std::size_t> firstOfFolded;
  // What every file of the tree read so far holds, by its listed path.
  std::map<std::string, FileDigest> read = check.known;
  std::vector<std::string> vanished;
  bool matches = true;
  bool unlike = false;  // a staged file is not what the manifest lists: staging stopped
  bool full = false;    // the disk filled: staging stopped
  // Without pauses the copies run side by side on workers; with a pause, one after the other
  // here. Either way their data is made durable together, by one sync of the target's file
  // system before the journal, where it has one: a hundred clients that share a disk then wait
  // for one commit each instead of one for every file.
  const bool parallel = options.pauseBeforeEachFile.count() == 0 && options.overlapDiskWaits;
  FinishingPlatform workerPlatform(platform);
  TogetherOrEach sync;
  std::optional<CopyWorkers> workers;
  if (parallel) workers.emplace(CopyWorkers::WorkerCount(platform));
  std::size_t taken = 0;  // pairs whose staging ended and was looked at, in list order

  // Looks at the pairs whose staging ended, in list order, up to the first still on its way.
  auto settle = [&] {
    for (; taken < pairs.size() && pairs[taken].ended; ++taken) {
      StagedPair& pair = pairs[taken];
      if (pair.thrown) std::rethrow_exception(std::exchange(pair.thrown, nullptr));
      if (!pair.handed) continue;  // said already when it was prepared
      const std::string& target = list[taken].targetPath;
      if (pair.error != 0) {
        log.Write(kLogNotAligned, target.c_str(), pair.error);
        progress.ShowDiagnostic(NotAlignedDiagnostic(platform, target, pair.error));
        ++result.notAligned;
        progress.FileDone(sizes[taken], false);
        // The rest would not fit either: nothing of this run stays.
        if (pair.error == platform.errors().noSpace) full = true;
        continue;
      }
      read[list[taken].sourcePath] = pair.digest;
      const ManifestEntry* entry =
          manifest != nullptr ? FindManifestEntry(*manifest, sourceRoot, list[taken].sourcePath)
                              : nullptr;
      // A file unlike its entry ends the staging: nothing more is written, and the check below
      // names every difference.
      if (entry != nullptr && !pair.digest.Matches(*entry)) unlike = true;
      if (pair.number && *pair.number != *check.fingerprint) {
        result.reasons.push_back(
            "Fingerprint mismatch: " +
            DescribeDifference({ManifestDifference::Kind::kChanged, kFingerprintFileName}) + ".");
        matches = false;
      }
      progress.FileStaged(sizes[taken]);
    }
  };
  // Marks the workers' jobs that ended, then looks at what they left.
  auto markEnded = [&](const std::vector<CopyWorkers::Done>& jobs) {
    for (const CopyWorkers::Done& done : jobs) {
      pairs[done.index].thrown = done.thrown;
      pairs[done.index].ended = true;
    }
    settle();
  };
  auto collect = [&](std::chrono::milliseconds wait) {
    if (workers) markEnded(workers->TakeDone(wait));
  };
  // Removes what was staged: the workers end first, so that none stages a file after it.
  auto takeBack = [&] {
    if (workers) workers->Drain();
    // Through the directories held, which a staged file's path may name.
    for (StagedPair& pair : pairs) {
      if (!pair.staged.empty()) platform.RemoveFile(std::exchange(pair.staged, {}));
    }
    // Windows removes no directory that is still open.
    held.clear();
    stage.TakeBack();
  };
  try {
    for (std::size_t i = 0; i < list.size() && matches && !unlike && !full; ++i) {
      if (options.pauseBeforeEachFile.count() > 0) platform.Sleep(options.pauseBeforeEachFile);
      progress.PumpMessages();
      if (progress.StopRequested()) throw StopException();
      if (workers) {
        while (!workers->HasRoom()) {
          collect(kWorkerWait);
          progress.PumpMessages();
          if (progress.StopRequested()) throw StopException();
        }
        collect(std::chrono::milliseconds(0));
        if (unlike || full || !matches) break;
      }
      const std::string& source = list[i].sourcePath;
      const std::string& target = list[i].targetPath;
      const std::optional<std::string> below = PathBelow(root, target);
      const std::optional<std::string> sourceBelow = PathBelow(sourceRoot, source);
      if (!below || !sourceBelow) throw CorvataException("Copy file " + source + ": not below.");
      const std::string levels = ParentDirectory(*below);
      std::string link;
      HeldDirectory directory;
      ErrorCode error = stage.Reach(log, progress, levels, &link, &directory);
      if (directory.handle != kNoHandle) held[i] = File(platform, directory.handle);
      // A pair that is not aligned is still read for the check, with the files not staged.
      pairs[i].ended = true;
      if (error == 0 && !link.empty()) {
        log.Write(kLogThroughLink, target.c_str(), link.c_str());
        progress.ShowDiagnostic(ThroughLinkDiagnostic(target, link));
        ++result.notAligned;
        progress.FileDone(sizes[i], false);
        continue;
      }
      const auto [first, isFirst] = firstOfFolded.try_emplace(LowerCaseAscii(target), i);
      if (!isFirst && list[first->second].targetPath != target) {
        // Whether the first was staged, and where, is known once its staging ended.
        if (workers && !pairs[first->second].ended) markEnded(workers->Drain());
        const StagedPair& twin = pairs[first->second];
        if (twin.staged.empty() ? IsSameFile(platform, list[first->second].targetPath, target)
                                : IgnoresCase(platform, twin.staged)) {
          log.Write(kLogCaseTwin, target.c_str());
          progress.ShowDiagnostic(CaseTwinDiagnostic(target));
          ++result.notAligned;
          progress.FileDone(sizes[i], false);
          continue;
        }
      }
      dirs[i] = levels.empty()           ? root
                : directory.path.empty() ? JoinPath(root, levels)
                                         : directory.path;
      // Once a directory: by its levels, since a held directory's path names its handle, which
      // differs from pair to pair; a second clearing would take this run's own staged files for
      // a dead run's once the process that made them is gone.
      if (error == 0 && cleared.insert(levels).second) {
        RemoveStaleTemporaryFiles(platform, dirs[i]);
      }
      // A file the manifest does not list ends the staging: the check below names it.
      if (manifest != nullptr && FindManifestEntry(*manifest, sourceRoot, source) == nullptr &&
          !LeftOutOfManifest(Slashed(*sourceBelow))) {
        unlike = true;
        break;
      }
      pairs[i].handed = true;
      pairs[i].ended = false;
      if (error != 0) {
        pairs[i].error = error;
        pairs[i].ended = true;
        settle();
        continue;
      }
      const std::string* bytes = nullptr;
      if (check.kept != nullptr) {
        const auto kept = check.kept->find(source);
        if (kept != check.kept->end()) bytes = &kept->second;
      }
      // The fingerprint file counts in no fingerprint: its staged copy must hold the number that
      // was checked, or the target would not match its own. One written from what the gate read
      // holds it already.
      const bool readNumber =
          bytes == nullptr && check.fingerprint && *sourceBelow == kFingerprintFileName;
      StagedPair* pair = &pairs[i];
      Platform* copying = workers ? static_cast<Platform*>(&workerPlatform) : &platform;
      auto job = [copying, pair, bytes, readNumber, together = &sync, source,
                  staging = JoinPath(dirs[i],
                                     target.substr(ParentDirectoryWithSeparator(target).size()))] {
        pair->error = StageOne(*copying, source, bytes, staging, readNumber, together, pair);
      };
      if (workers) {
        workers->Submit(i, std::move(job));
      } else {
        job();
        pairs[i].ended = true;
      }
      collect(std::chrono::milliseconds(0));
      if (!workers) settle();
    }
    if (workers) markEnded(workers->Drain());
    if (full) {
      // Every pair staged is not aligned, as the one that did not fit.
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].error == 0 && !pairs[i].staged.empty()) {
          ++result.notAligned;
          progress.StagedFilePlaced(false);
        }
      }
      result.outcome = StagingResult::Outcome::kFull;
      takeBack();
      return result;
    }
    // The whole tree, and not only what was staged, must be the one checked.
    if (matches && check.files != nullptr) {
      // Past a file unlike its entry the rest is only read, to name what differs.
      ReadTheRest(platform, sourceRoot, check, &read, &vanished);
      std::vector<std::string> reasons = TreeMismatch(sourceRoot, check, read, &matches);
      result.reasons.insert(result.reasons.end(), reasons.begin(), reasons.end());
    }
    if (unlike) matches = false;
  } catch (...) {
    takeBack();
    throw;
  }
  if (!matches) {
    result.outcome = StagingResult::Outcome::kMismatch;
    takeBack();
    return result;
  }
  // A file that went missing but changed nothing the check can tell (an empty one, without a
  // manifest) is still no file that can be copied.
  if (!vanished.empty()) {
    takeBack();
    throw CorvataException("Copy file " + vanished.front() + ": source not found.");
  }
  std::vector<JournalEntry> entries;
  std::vector<std::size_t> entryPair;  // the pair of each entry
  std::vector<std::string> entryDirs;  // the directory of each entry's staged file, as held
  std::set<std::string> stagedInto;
  std::vector<std::string> syncOrder;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const StagedPair& pair = pairs[i];
    if (pair.staged.empty() || pair.error != 0) continue;
    const std::string below = *PathBelow(root, list[i].targetPath);
    const std::string levels = ParentDirectory(below);
    if (stagedInto.insert(dirs[i]).second) syncOrder.push_back(dirs[i]);
    // A directory made for staging is an entry of the one above it, which a power loss
    // forgets unless that one is synced too: so is each directory up to the target directory.
    for (std::string up = ParentDirectory(levels);; up = ParentDirectory(up)) {
      const std::string above = up.empty() ? root : JoinPath(root, up);
      if (!stagedInto.insert(above).second) break;
      syncOrder.push_back(above);
      if (up.empty()) break;
    }
    const std::string name = pair.staged.substr(pair.staged.rfind(NativeSyntax().preferred) + 1);
    JournalEntry journal;
    journal.staged = Slashed(levels.empty() ? name : JoinPath(levels, name));
    journal.final = Slashed(below);
    journal.size = pair.digest.size;
    journal.crc = pair.digest.crc;
    if (manifest != nullptr) journal.hash = pair.digest.hash;
    entries.push_back(std::move(journal));
    entryPair.push_back(i);
    entryDirs.push_back(dirs[i]);
  }
  if (entries.empty()) return result;
  // The staged files' data, when the workers left it to the file system's sync, then their
  // names, are durable before the journal that lists them. A sync that fails leaves nothing that
  // could be vouched for: every file staged is not aligned, as when the journal fails.
  if (sync.together) {
    File any;
    ErrorCode error = File::OpenForReading(platform, pairs[entryPair.front()].staged, &any);
    if (error == 0) error = platform.SyncFileSystem(any.get());
    if (error != 0) {
      for (std::size_t i : entryPair) {
        log.Write(kLogNotAligned, list[i].targetPath.c_str(), error);
        progress.StagedFilePlaced(false);
      }
      progress.ShowDiagnostic(NotAlignedDiagnostic(platform, root, error));
      result.outcome = StagingResult::Outcome::kFull;
      result.notAligned += entries.size();
      takeBack();
      return result;
    }
  }
  for (const std::string& dir : syncOrder) platform.SyncDirectory(dir);
  if (ErrorCode error = WriteJournal(platform, root, entries)) {
    // Without the journal nothing is put in place: every file staged is not aligned.
    const std::string journal = JoinPath(root, kJournalFileName);
    progress.ShowDiagnostic(NotAlignedDiagnostic(platform, journal, error));
    for (std::size_t i : entryPair) {
      log.Write(kLogNotAligned, list[i].targetPath.c_str(), error);
      progress.StagedFilePlaced(false);
    }
    result.outcome = StagingResult::Outcome::kFull;
    result.notAligned += entries.size();
    takeBack();
    return result;
  }
  const std::string putting = PuttingInPlaceText(entries.size());
  log.Write("%s", putting.c_str());
  progress.PuttingInPlace(entries.size());
  const JournalResult placed = PlaceJournalEntries(platform, log, root, entries, false, &entryDirs);
  held.clear();
  if (ErrorCode error = RemoveJournal(platform, root)) {
    log.Write("The journal %s could not be removed: error code %d; the next run removes it.",
              JoinPath(root, kJournalFileName).c_str(), error);
    result.journalLeft = true;
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::size_t i = entryPair[e];
    const std::string& target = list[i].targetPath;
    if (placed.placedEach[e]) {
      log.Write(kLogAlignedSuccessfully, target.c_str());
      ++result.aligned;
      const std::optional<std::string> sourceBelow = PathBelow(sourceRoot, list[i].sourcePath);
      if (check.fingerprint && sourceBelow && CountsInFingerprint(*sourceBelow)) {
        result.placedFingerprint ^= entries[e].crc;
      }
      FileInfo info;
      if (platform.Stat(target, false, &info) == 0 && info.readOnly) platform.MakeWritable(target);
    } else {
      ++result.notAligned;
    }
    progress.StagedFilePlaced(placed.placedEach[e]);
  }
  return result;
}

}  // namespace corvata
