#include "align/pair_outcome.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "align/replace_file.h"
#include "base/corvata_exception.h"
#include "base/printable_text.h"
#include "fs/path_name.h"
#include "fs/path_syntax.h"
#include "fs/path_text.h"
#include "platform/same_file.h"

namespace corvata {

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

void TurnBeforePair(Platform& platform, AlignmentProgress& progress,
                    std::chrono::milliseconds pause) {
  if (pause.count() > 0) platform.Sleep(pause);
  progress.PumpMessages();
  // A stop request (a signal, the window closed) ends the work between two files; what was
  // aligned so far stays aligned.
  if (progress.StopRequested()) throw StopException();
}

PairOutcomes::PairOutcomes(Platform& platform, Log& log, AlignmentProgress& progress,
                           SourceTree& source, const AlignedList& list, AlignmentSummary* summary,
                           bool selectedLater)
    : platform_(platform), log_(log), progress_(progress), list_(list), summary_(summary) {
  // For the progress shown to the user: a source that cannot be looked at counts as empty here
  // and fails, or not, in its turn.
  std::uint64_t total = 0;
  sizes_.reserve(list.size());
  for (const AlignedPair& pair : list) {
    const std::uint64_t size = source.SizeOf(pair.sourcePath);
    if (size >= kLargeSize) large_.emplace_back(sizes_.size(), size);
    sizes_.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, kLargeSize)));
    total += size;
  }
  if (!selectedLater) CountSelected();
  if (!list.empty()) progress_.TransferStarting(list.size(), total);
}

void PairOutcomes::CountSelected() {
  if (summary_ != nullptr && !std::exchange(selectedCounted_, true)) {
    summary_->selected += list_.size();
  }
}

std::uint64_t PairOutcomes::SizeAt(std::size_t index) const {
  if (sizes_[index] != kLargeSize) return sizes_[index];
  return std::lower_bound(large_.begin(), large_.end(), std::pair(index, std::uint64_t{0}))->second;
}

void PairOutcomes::Count(bool aligned) {
  ++(aligned ? aligned_ : notAligned_);
  if (summary_ != nullptr) ++(aligned ? summary_->aligned : summary_->notAligned);
}

void PairOutcomes::Aligned(std::size_t index, bool logged) {
  if (logged) log_.Write(kLogAlignedSuccessfully, list_[index].targetPath.c_str());
  Count(true);
  progress_.FileDone(SizeAt(index), true);
}

void PairOutcomes::Failed(std::size_t index, const std::string& note) {
  progress_.ShowDiagnostic(note);
  Count(false);
  progress_.FileDone(SizeAt(index), false);
}

void PairOutcomes::NotAligned(std::size_t index, ErrorCode error) {
  const std::string& target = list_[index].targetPath;
  log_.Write(kLogNotAligned, target.c_str(), error);
  Failed(index, NotAlignedDiagnostic(platform_, target, error));
}

void PairOutcomes::ThroughLink(std::size_t index, const std::string& link) {
  const std::string& target = list_[index].targetPath;
  log_.Write(kLogThroughLink, target.c_str(), link.c_str());
  Failed(index, ThroughLinkDiagnostic(target, link));
}

void PairOutcomes::CaseTwin(std::size_t index) {
  const std::string& target = list_[index].targetPath;
  log_.Write(kLogCaseTwin, target.c_str());
  Failed(index, CaseTwinDiagnostic(target));
}

void PairOutcomes::NotAsListed(std::size_t index, const std::string* movedTo) {
  const std::string& target = list_[index].targetPath;
  std::string note = "corvata: " + target +
                     " not aligned: it is not what the manifest lists; the source changed after "
                     "the check.";
  if (movedTo != nullptr) {
    log_.Write(kLogMovedNotAsListed, target.c_str(), movedTo->c_str());
    note += " It is now at " + *movedTo + ".";
  } else {
    log_.Write(kLogNotAsListed, target.c_str());
  }
  Failed(index, note);
}

void PairOutcomes::MovedOntoItself(std::size_t index, const std::string& source) {
  const std::string& target = list_[index].targetPath;
  log_.Write(kLogMoveOntoItself, target.c_str(), source.c_str());
  Failed(index, "corvata: " + target + " not aligned: it is the source file " + source +
                    " itself, reached another way; nothing was moved.");
}

void PairOutcomes::Staged(std::size_t index) { progress_.FileStaged(SizeAt(index)); }

void PairOutcomes::Placed(std::size_t index, bool placed, ErrorCode error) {
  if (placed) log_.Write(kLogAlignedSuccessfully, list_[index].targetPath.c_str());
  if (error != 0) log_.Write(kLogNotAligned, list_[index].targetPath.c_str(), error);
  Count(placed);
  progress_.StagedFilePlaced(placed);
}

void PairOutcomes::NotPlaced(std::size_t index, ErrorCode error) {
  if (error != 0) {
    progress_.ShowDiagnostic(NotAlignedDiagnostic(platform_, list_[index].targetPath, error));
  }
  Count(false);
  progress_.StagedFilePlaced(false);
}

namespace {

std::string Folded(const AlignedList& list, std::size_t i) {
  return LowerCaseAscii(list.TargetAt(i));
}

// 32 bits are enough to pass over nearly every pair: those that share one by chance are told
// apart by their folded targets.
std::uint32_t FoldedHash(const std::string& folded) {
  const auto hash = static_cast<std::uint64_t>(std::hash<std::string>()(folded));
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

void CaseTwins::FindCandidates(const AlignedList& list) {
  found_ = true;
  std::vector<std::uint32_t> shared(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) shared[i] = FoldedHash(Folded(list, i));
  std::sort(shared.begin(), shared.end());
  // The hashes more than one pair has, each once.
  std::size_t kept = 0;
  for (std::size_t i = 1; i < shared.size(); ++i) {
    if (shared[i] == shared[i - 1] && (kept == 0 || shared[kept - 1] != shared[i])) {
      shared[kept++] = shared[i];
    }
  }
  shared.resize(kept);
  shared.shrink_to_fit();
  for (std::size_t i = 0; i < list.size() && !shared.empty(); ++i) {
    const std::uint32_t hash = FoldedHash(Folded(list, i));
    if (std::binary_search(shared.begin(), shared.end(), hash)) {
      candidates_.push_back({hash, static_cast<std::uint32_t>(i), false});
    }
  }
  std::sort(candidates_.begin(), candidates_.end());
}

std::optional<std::size_t> CaseTwins::Earlier(const AlignedList& list, std::size_t index) {
  if (!found_) FindCandidates(list);
  const std::string mine = Folded(list, index);
  const std::uint32_t hash = FoldedHash(mine);
  const auto own = std::lower_bound(candidates_.begin(), candidates_.end(),
                                    Candidate{hash, static_cast<std::uint32_t>(index), false});
  if (own == candidates_.end() || own->hash != hash || own->index != index) return std::nullopt;
  own->asked = true;
  // The pairs of one hash in list order: the first asked of whose folded target is this one's.
  for (auto it = std::lower_bound(candidates_.begin(), own, Candidate{hash, 0, false}); it != own;
       ++it) {
    if (!it->asked || Folded(list, it->index) != mine) continue;
    if (list.TargetAt(it->index) == list.TargetAt(index)) return std::nullopt;
    return it->index;
  }
  return std::nullopt;
}

bool IgnoresCaseAt(Platform& platform, const std::string& path) {
  const std::string dir = ParentDirectoryWithSeparator(path);
  std::string turned = path.substr(dir.size());
  bool changed = false;
  for (char& c : turned) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
      changed = true;
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      changed = true;
    }
  }
  return changed && IsSameFile(platform, path, dir + turned);
}

TargetDirectories::TargetDirectories(Platform& platform, const std::string& root)
    : platform_(platform), root_(root) {}

ReachedDirectory TargetDirectories::Reach(const std::string& target, bool make) {
  const std::optional<std::string> below = root_.empty() ? std::nullopt : PathBelow(root_, target);
  ReachedDirectory reached;
  if (!below) {
    // No target directory to stay below: the directories are made as the path names them.
    PathName name(target);
    if (make && !name.DirectoryExists(platform_)) {
      reached.error = PathName::MakeDirectoryTree(platform_, name.DirectoryPart());
    }
    return reached;
  }
  const std::string levels = ParentDirectory(*below);
  const std::string dir = levels.empty() ? root_ : JoinPath(root_, levels);
  if (last_.held && lastDirectory_ == dir) return last_;
  if (trackMade_ && make) NoteMissingLevels(levels);
  bool pinned = false;
  // What is reached again, to be read or removed, is reached through the handle the run holds
  // whatever became of the target's name: taking a staging back must not fail for it.
  reached.error = HoldRoot(make);
  if (reached.error == 0) reached = ReachBelowRoot(levels, dir, make, &pinned);
  // Only a pinned path stays the directory reached whatever is put in its place; another is
  // walked again for the next pair.
  if (reached.error == 0 && reached.link.empty() && pinned && reached.held) {
    lastDirectory_ = dir;
    last_ = reached;
  } else {
    last_ = {};
  }
  return reached;
}

std::string TargetDirectories::PathAgain(const std::string& target, const std::string& name) {
  const ReachedDirectory reached = Reach(target, false);
  if (reached.error != 0 || !reached.link.empty()) return std::string();
  return reached.path.empty() ? ParentDirectoryWithSeparator(target) + name
                              : JoinPath(reached.path, name);
}

// The target directory is opened once, following the links the user named then and never
// again: every directory below it is reached from that handle. Made, when it is surely missing,
// for a run that writes (check).
ErrorCode TargetDirectories::HoldRoot(bool check) {
  if (rootHeld_) {
    if (check) CheckRoot();
    return 0;
  }
  std::string link;
  HeldDirectory held;
  ErrorCode error = platform_.ReachDirectoryBeneath(root_, "", false, &link, &held);
  FileInfo info;
  if (check && error == platform_.errors().notFound &&
      platform_.Stat(root_, false, &info) == platform_.errors().notFound) {
    // The target directory itself is made as it is named, links and all: the user named it.
    if (ErrorCode made = PathName::MakeDirectoryTree(platform_, root_)) return made;
    rootMade_ = true;
    error = platform_.ReachDirectoryBeneath(root_, "", false, &link, &held);
  }
  if (error != 0) return error;
  rootHeld_ = std::make_shared<File>(platform_, held.handle);
  rootPinned_ = held.pinned;
  rootPath_ = held.pinned ? held.path : root_;
  if (platform_.StatHandle(held.handle, &rootInfo_) != 0) rootInfo_ = FileInfo{};
  return 0;
}

void TargetDirectories::CheckRoot() {
  FileInfo now;
  if (!rootHeld_ || rootInfo_.type == FileType::kNone) return;
  if (platform_.Stat(root_, true, &now) != 0 || !SameFile(now, rootInfo_)) {
    throw CorvataException("The target " + root_ +
                           " was replaced during the alignment; nothing more was written.");
  }
}

ReachedDirectory TargetDirectories::ReachBelowRoot(const std::string& levels,
                                                   const std::string& dir, bool make,
                                                   bool* pinned) {
  ReachedDirectory reached;
  if (levels.empty()) {
    reached.held = rootHeld_;
    reached.path = rootPath_;
    *pinned = rootPinned_;
    return reached;
  }
  HeldDirectory held;
  reached.error = platform_.ReachDirectoryBeneath(rootPath_, levels, make, &reached.link, &held);
  // Said as the user knows the target, not by the handle's name.
  if (!reached.link.empty() && rootPath_ != root_ && reached.link.rfind(rootPath_, 0) == 0) {
    reached.link = root_ + reached.link.substr(rootPath_.size());
  }
  if (held.handle != kNoHandle) reached.held = std::make_shared<File>(platform_, held.handle);
  reached.path = held.path.empty() ? dir : held.path;
  *pinned = held.pinned;
  return reached;
}

void TargetDirectories::NoteMissingLevels(const std::string& levels) {
  for (std::size_t pos = 0; pos <= levels.size() && !levels.empty();) {
    std::size_t end = levels.find_first_of(NativeSyntax().separators, pos);
    if (end == std::string::npos) end = levels.size();
    const std::string path = JoinPath(root_, levels.substr(0, end));
    if (!madeSeen_.count(path) && !platform_.Exists(path)) {
      madeSeen_.insert(path);
      made_.push_back(path);
    }
    pos = end + 1;
  }
}

namespace {

// path with every separator the system takes written as its preferred one: the names a run
// syncs are the ones it gives, however the target was spelt.
std::string PreferredSeparators(std::string path) {
  for (char& c : path) {
    if (NativeSyntax().separators.find(c) != std::string_view::npos) c = NativeSyntax().preferred;
  }
  return path;
}

}  // namespace

void TargetDirectories::WillWrite(const std::string& target, const ReachedDirectory& reached) {
  const std::string dir = PathName(target).DirectoryPart();
  if (!written_.insert(dir).second) return;
  // Once a directory: a second clearing would take this run's own temporary files for a dead
  // run's once the process that made them is gone.
  RemoveStaleTemporaryFiles(platform_, reached.path.empty() ? dir : reached.path);
  const std::optional<std::string> below = root_.empty() ? std::nullopt : PathBelow(root_, target);
  if (!below) {
    Changed(dir);
    return;
  }
  // A directory made for the pair is an entry of the one above it, which a power loss forgets
  // unless that one is synced too: so is each directory up to the target directory. Each is
  // synced by its name, since its handle may be closed by then.
  for (std::string up = ParentDirectory(PreferredSeparators(*below));; up = ParentDirectory(up)) {
    const std::string path = up.empty() ? root_ : JoinPath(root_, up);
    if (!changedSeen_.insert(path).second) break;
    changed_.push_back(path);
    if (up.empty()) break;
  }
}

void TargetDirectories::Changed(const std::string& dir) {
  if (changedSeen_.insert(dir).second) changed_.push_back(dir);
}

ErrorCode TargetDirectories::SyncChanged() {
  ErrorCode first = 0;
  for (const std::string& dir : std::exchange(changed_, {})) {
    const ErrorCode error = platform_.SyncDirectory(dir);
    if (first == 0) first = error;
  }
  changedSeen_.clear();
  return first;
}

void TargetDirectories::Release() {
  last_ = {};
  lastDirectory_.clear();
  rootHeld_.reset();
}

void TargetDirectories::RemoveMade() {
  // Windows removes no directory that is still open.
  Release();
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) platform_.RemoveEmptyDirectory(*it);
  made_.clear();
  madeSeen_.clear();
  if (rootMade_) platform_.RemoveEmptyDirectory(root_);
  rootMade_ = false;
}

void CheckLinksToTarget(Platform& platform, const std::string& targetRoot) {
  for (std::size_t pos = targetRoot.find_first_of(NativeSyntax().separators, 1);
       !targetRoot.empty(); pos = targetRoot.find_first_of(NativeSyntax().separators, pos + 1)) {
    const std::string level = targetRoot.substr(0, pos);
    FileInfo info;
    bool trusted = true;
    std::string owner;
    if (platform.Stat(level, false, &info) == 0 && info.type == FileType::kSymlink &&
        platform.LinkOwner(level, &trusted, &owner) == 0 && !trusted) {
      bool others = true;
      if (platform.WritableByOthers(ParentDirectoryWithSeparator(level), &others) != 0 || others) {
        throw CorvataException("The target " + targetRoot + " leads through the link " + level +
                               ", which " + owner +
                               " owns where others may write; it is not followed.");
      }
    }
    if (pos == std::string::npos) break;
  }
}

void LeaveWritable(Platform& platform, const std::string& path) {
  FileInfo info;
  if (platform.Stat(path, false, &info) == 0 && info.readOnly) platform.MakeWritable(path);
}

}  // namespace corvata
