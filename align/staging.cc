#include "align/staging.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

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

  void Keep(std::string staged) { staged_.push_back(std::move(staged)); }

  // Removes every staged file and every directory made for them, deepest first.
  void TakeBack() {
    for (const std::string& staged : staged_) platform_.RemoveFile(staged);
    staged_.clear();
    held_.clear();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) platform_.RemoveEmptyDirectory(*it);
    made_.clear();
    lock_.Close();
    if (rootMade_) platform_.RemoveEmptyDirectory(root_);
    rootMade_ = false;
  }

  void Hold(File directory) { held_.push_back(std::move(directory)); }
  void Placed() {
    staged_.clear();
    held_.clear();
  }

 private:
  Platform& platform_;
  const std::string root_;
  std::vector<std::string> staged_;
  std::vector<File> held_;  // the directories staged into, until the files are placed
  std::vector<std::string> made_;
  std::set<std::string> madeSeen_;
  bool rootMade_ = false;
  File lock_;
};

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
  std::vector<JournalEntry> entries;
  std::vector<std::size_t> entryPair;  // the pair of each entry
  std::vector<std::string> entryDirs;  // the directory of each entry's staged file, as held
  std::vector<bool> counts;            // whether each entry's CRC counts in the fingerprint
  std::set<std::string> cleared;
  // For each target by its name in lower case, the first pair's and where it was staged: a
  // later one that differs from it only in letter case would replace it where the file system
  // ignores case.
  std::map<std::string, std::pair<std::size_t, std::string>> firstOfFolded;
  std::set<std::string> stagedInto;
  std::vector<std::string> syncOrder;
  // What every file of the tree read so far holds, by its listed path.
  std::map<std::string, FileDigest> read = check.known;
  std::vector<std::string> vanished;
  bool matches = true;
  bool unlike = false;  // a staged file is not what the manifest lists: staging stopped
  auto takeBack = [&] { stage.TakeBack(); };
  try {
    for (std::size_t i = 0; i < list.size() && matches && !unlike; ++i) {
      if (options.pauseBeforeEachFile.count() > 0) platform.Sleep(options.pauseBeforeEachFile);
      progress.PumpMessages();
      if (progress.StopRequested()) throw StopException();
      const std::string& source = list[i].sourcePath;
      const std::string& target = list[i].targetPath;
      const std::optional<std::string> below = PathBelow(root, target);
      const std::optional<std::string> sourceBelow = PathBelow(sourceRoot, source);
      if (!below || !sourceBelow) throw CorvataException("Copy file " + source + ": not below.");
      const std::string levels = ParentDirectory(*below);
      std::string link;
      HeldDirectory held;
      ErrorCode error = stage.Reach(log, progress, levels, &link, &held);
      File heldFile;
      if (held.handle != kNoHandle) heldFile = File(platform, held.handle);
      // A pair that is not aligned is still read for the check, with the files not staged.
      if (error == 0 && !link.empty()) {
        log.Write(kLogThroughLink, target.c_str(), link.c_str());
        progress.ShowDiagnostic(ThroughLinkDiagnostic(target, link));
        ++result.notAligned;
        progress.FileDone(sizes[i], false);
        continue;
      }
      const auto [first, isFirst] =
          firstOfFolded.try_emplace(LowerCaseAscii(target), i, std::string());
      if (!isFirst && list[first->second.first].targetPath != target &&
          (first->second.second.empty()
               ? IsSameFile(platform, list[first->second.first].targetPath, target)
               : IgnoresCase(platform, first->second.second))) {
        log.Write(kLogCaseTwin, target.c_str());
        progress.ShowDiagnostic(CaseTwinDiagnostic(target));
        ++result.notAligned;
        progress.FileDone(sizes[i], false);
        continue;
      }
      const std::string dir = levels.empty()      ? root
                              : held.path.empty() ? JoinPath(root, levels)
                                                  : held.path;
      // Once a directory: by its levels, since a held directory's path names its handle, which
      // differs from pair to pair; a second clearing would take this run's own staged files for
      // a dead run's once the process that made them is gone.
      if (error == 0 && cleared.insert(levels).second) RemoveStaleTemporaryFiles(platform, dir);
      const std::string name = target.substr(ParentDirectoryWithSeparator(target).size());
      const ManifestEntry* entry =
          manifest != nullptr ? FindManifestEntry(*manifest, sourceRoot, source) : nullptr;
      // A file the manifest does not list ends the staging: the check below names it.
      if (manifest != nullptr && entry == nullptr && !LeftOutOfManifest(Slashed(*sourceBelow))) {
        unlike = true;
        break;
      }
      PendingCopy pending;
      std::uint32_t crc = 0;
      FileHash hash{};
      std::uint64_t size = 0;
      std::string staged;
      const auto kept =
          check.kept != nullptr ? check.kept->find(source) : KeptFiles::const_iterator();
      const bool fromKept = check.kept != nullptr && kept != check.kept->end();
      if (error == 0) {
        error = fromKept ? StartCopyOfBytes(platform, source, kept->second, JoinPath(dir, name),
                                            &pending, &crc)
                         : StartCopy(platform, source, JoinPath(dir, name), &pending, &crc);
      }
      if (error == 0) error = pending.HashWritten(&hash, &size);
      if (error == 0) error = pending.Stage(&staged);
      if (error == platform.errors().noSpace) {
        // The rest would not fit either: nothing of this run stays.
        log.Write(kLogNotAligned, target.c_str(), error);
        progress.ShowDiagnostic(NotAlignedDiagnostic(platform, target, error));
        result.outcome = StagingResult::Outcome::kFull;
        ++result.notAligned;
        progress.FileDone(sizes[i], false);
        for (std::size_t e = 0; e < entries.size(); ++e) progress.StagedFilePlaced(false);
        result.notAligned += entries.size();
        // Windows removes no directory that is still open.
        heldFile.Close();
        takeBack();
        return result;
      }
      // The fingerprint file counts in no fingerprint: its staged copy must hold the number that
      // was checked, or the target would not match its own. One written from what the gate read
      // holds it already.
      std::optional<std::uint32_t> stagedNumber;
      if (error == 0 && !fromKept && check.fingerprint && *sourceBelow == kFingerprintFileName) {
        const FirstLine line = ReadFirstLine(platform, staged);
        error = line.openError != 0 ? line.openError : line.readError;
        if (error == 0) stagedNumber = ParseFingerprintNumber(line.text);
        if (error != 0) platform.RemoveFile(staged);
      }
      if (error != 0) {
        log.Write(kLogNotAligned, target.c_str(), error);
        progress.ShowDiagnostic(NotAlignedDiagnostic(platform, target, error));
        ++result.notAligned;
        progress.FileDone(sizes[i], false);
        continue;
      }
      if (isFirst) first->second.second = staged;
      stage.Keep(staged);
      stage.Hold(std::move(heldFile));
      if (stagedInto.insert(dir).second) syncOrder.push_back(dir);
      // A directory made for staging is an entry of the one above it, which a power loss
      // forgets unless that one is synced too: so is each directory up to the target directory.
      for (std::string up = ParentDirectory(levels);; up = ParentDirectory(up)) {
        const std::string above = up.empty() ? root : JoinPath(root, up);
        if (!stagedInto.insert(above).second) break;
        syncOrder.push_back(above);
        if (up.empty()) break;
      }
      read[source] = FileDigest{hash, size, crc};
      const bool counted = check.fingerprint && CountsInFingerprint(*sourceBelow);
      if (stagedNumber && *stagedNumber != *check.fingerprint) {
        result.reasons.push_back(
            "Fingerprint mismatch: " +
            DescribeDifference({ManifestDifference::Kind::kChanged, Slashed(*sourceBelow)}) + ".");
        matches = false;
        break;
      }
      // A file unlike its entry ends the staging: nothing more is written, and the check below
      // names every difference.
      if (entry != nullptr && (size != entry->size || hash != entry->hash)) {
        unlike = true;
        break;
      }
      JournalEntry journal;
      journal.staged = Slashed(
          levels.empty()
              ? staged.substr(staged.rfind(NativeSyntax().preferred) + 1)
              : JoinPath(levels, staged.substr(staged.rfind(NativeSyntax().preferred) + 1)));
      journal.final = Slashed(*below);
      journal.size = size;
      journal.crc = crc;
      if (manifest != nullptr) journal.hash = hash;
      progress.FileStaged(sizes[i]);
      entries.push_back(std::move(journal));
      entryPair.push_back(i);
      entryDirs.push_back(dir);
      counts.push_back(counted);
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
  if (entries.empty()) return result;
  // The staged names are durable before the journal that lists them.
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
  stage.Placed();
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
      if (counts[e]) result.placedFingerprint ^= entries[e].crc;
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
