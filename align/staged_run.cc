#include "align/staged_run.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "align/fingerprint_gate.h"
#include "align/journal.h"
#include "align/replace_file.h"
#include "align/target_lock.h"
#include "base/corvata_exception.h"
#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_syntax.h"
#include "fs/path_text.h"
#include "fs/text_file.h"
#include "platform/file.h"
#include "platform/same_file.h"

namespace corvata {
namespace {

// True when the fingerprint or the manifest covers the file at below (native, below the
// source's root): it must be read for the check.
bool Checked(const StagedCheck& check, const std::string& below) {
  return (check.fingerprint && CountsInFingerprint(below)) ||
         (check.manifest != nullptr && !LeftOutOfManifest(SlashSeparated(below)));
}

// The files of the source, one at a time in the listing's order: the listing's, or, when it was
// let go, the selection's sources in the order selected. Those are the same files in the same
// order but for the fingerprint file, held last, which no check reads.
class ListedFiles {
 public:
  explicit ListedFiles(const StagedCheck& check)
      : files_(check.files), selection_(check.selection) {}

  bool Next(std::string* file) {
    if (files_ != nullptr) {
      if (next_ == files_->size()) return false;
      *file = (*files_)[next_++];
      return true;
    }
    if (selection_ == nullptr || next_ == selection_->unchangedAt.size()) return false;
    *file = selection_->unchangedAt[next_++] ? selection_->unchanged.SourceAt(unchanged_++)
                                             : selection_->pairs.SourceAt(selected_++);
    return true;
  }

 private:
  const PathList* files_;
  const Selection* selection_;
  std::size_t next_ = 0;
  std::size_t selected_ = 0;   // of selection_->pairs
  std::size_t unchanged_ = 0;  // of selection_->unchanged
};

// Reads every listed file that the check covers and that the tree check has not had yet, on the
// fingerprint's threads, a batch at a time, into *tree; one that is missing now goes into
// *vanished. One that cannot be read throws as the check does.
void ReadTheRest(Platform& platform, const std::string& sourceRoot, const StagedCheck& check,
                 TreeCheck* tree, std::vector<std::string>* vanished) {
  ListedFiles files(check);
  for (bool more = true; more;) {
    std::vector<std::string> rest;
    std::string file;
    while (rest.size() < kFilesABatch && (more = files.Next(&file))) {
      const std::optional<std::string> below = PathBelow(sourceRoot, file);
      if (below && Checked(check, *below) && !tree->Folded(file)) rest.push_back(std::move(file));
    }
    std::vector<ErrorCode> errors;
    const std::vector<FileDigest> digests = DigestOfEachFile(platform, rest, &errors);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (errors[i] == platform.errors().notFound && !platform.Exists(rest[i])) {
        vanished->push_back(rest[i]);
      } else if (errors[i] != 0) {
        ThrowCannotRead(rest[i], errors[i]);
      } else {
        tree->Fold(rest[i], digests[i]);
      }
    }
  }
}

// What a gate read of source in whole, if it did: its copy is written from these bytes.
const std::string* KeptBytes(const KeptFiles* kept, const std::string& source) {
  if (kept == nullptr) return nullptr;
  const auto found = kept->find(source);
  return found != kept->end() ? &found->second : nullptr;
}

}  // namespace

// What a pair's staging left, once taken: 8 bytes, since a run keeps one for every file of the
// tree until it is placed. Its whole outcome is kept only from its end to its taking; its CRC is
// kept by the journal's entry, and read back with it.
struct StagedRun::Pair {
  static constexpr std::uint32_t kNoName = UINT32_MAX;
  // The staged file's name alone (in names_), in the target's directory: the runner holds that
  // directory while the staging is on its way, and it is reached again when the file is wanted,
  // so that what a run holds open does not grow with the tree.
  std::uint32_t name = kNoName;
  // Its copy was handed to the runner (else it was not aligned, and said so, or not reached).
  bool handed : 1 = false;
  bool ended : 1 = false;  // its staging ended, or it was never handed over
  bool placedWritable : 1 = false;
  bool failed : 1 = false;     // its staging ended with an error
  bool journaled : 1 = false;  // listed in the journal, whose entries are in list order
};

std::string PuttingInPlaceText(std::size_t files) {
  return "Putting " + std::to_string(files) + (files == 1 ? " file" : " files") + " in place.";
}

std::string WouldStageText(std::size_t files) {
  return "Would stage " + std::to_string(files) + (files == 1 ? " file" : " files") +
         ", then put " + (files == 1 ? "it" : "them") + " in place at once.";
}

StagedRun::StagedRun(Platform& platform, Log& log, AlignmentProgress& progress,
                     const AlignmentJob& job, CopyRunner& runner, const StagedCheck& check)
    : platform_(platform),
      log_(log),
      progress_(progress),
      job_(job),
      runner_(runner),
      check_(check),
      directories_(platform, job.targetRoot),
      tree_(*check.tree),
      journal_(platform) {
  directories_.TrackMade();
  if (job.targetMade) directories_.RootMadeForTheRun();
}

StagedRun::~StagedRun() = default;

StagingResult StagedRun::Run(const AlignedList& list) {
  list_ = &list;
  // A tree that does not match selects nothing: the summary of a mismatch counts no file.
  outcomes_.emplace(platform_, log_, progress_, job_.source, list, job_.summary, true);
  pairs_.assign(list.size(), Pair{});
  names_.Reserve(list.size());
  RunSteps();
  result_.aligned = outcomes_->aligned();
  result_.notAligned = outcomes_->notAligned();
  return result_;
}

void StagedRun::RunSteps() {
  try {
    StageEachPair();
    if (journalError_ != 0) {
      // Without its journal nothing can be put in place: every pair staged is not aligned.
      outcomes_->CountSelected();
      FailEveryStaged(journalError_, JoinPath(job_.targetRoot, kJournalFileName));
      return;
    }
    if (full_) {
      // Every pair staged is not aligned, as the one that did not fit, each named in the log.
      outcomes_->CountSelected();
      FailEveryStaged(platform_.errors().noSpace, std::string());
      return;
    }
    CompareTree();
  } catch (...) {
    outcomes_->CountSelected();
    TakeBack();
    throw;
  }
  if (matches_) outcomes_->CountSelected();
  if (!matches_) {
    result_.outcome = StagingResult::Outcome::kMismatch;
    TakeBack();
    return;
  }
  // A file that went missing but changed nothing the check can tell (an empty one, without a
  // manifest) is still no file that can be copied.
  if (!vanished_.empty()) {
    TakeBack();
    throw CorvataException("Copy file " + vanished_.front() + ": source not found.");
  }
  // Nothing is put in place in a directory that is no longer the target.
  try {
    directories_.CheckRoot();
  } catch (...) {
    TakeBack();
    throw;
  }
  if (!MayPlace()) return;
  if (check_.selection != nullptr) LogSelection(log_, *check_.selection);
  if (journaled_ == 0 || !MakeDurable() || !WriteTheJournal()) return;
  PlaceAndReport();
}

// Stages each pair after the turn before it, until one is unlike its entry, is not listed, does
// not fit, or the fingerprint file's copy holds another number: the check then names it all.
void StagedRun::StageEachPair() {
  auto take = [this](const std::vector<CopyOutcome>& ended) { TakeFinishedInOrder(ended); };
  for (std::size_t i = 0; i < list_->size() && matches_ && !unlike_ && !full_ && !journalError_;
       ++i) {
    TurnBeforePair(platform_, progress_, job_.options.pauseBeforeEachFile);
    WaitForRoom(runner_, progress_, take);
    take(runner_.TakeFinished(std::chrono::milliseconds(0)));
    if (unlike_ || full_ || !matches_ || journalError_) break;
    if (!StagePair(i)) break;
    take(runner_.TakeFinished(std::chrono::milliseconds(0)));
  }
  take(runner_.Drain());
}

// False when the source is one the manifest does not list: the staging stops there.
bool StagedRun::StagePair(std::size_t index) {
  const std::string& source = (*list_)[index].sourcePath;
  const std::string& target = (*list_)[index].targetPath;
  const std::optional<std::string> sourceBelow = PathBelow(job_.sourceRoot(), source);
  if (!PathBelow(job_.targetRoot, target) || !sourceBelow) {
    throw CorvataException("Copy file " + source + ": not below.");
  }
  Pair& pair = pairs_[index];
  const ReachedDirectory directory = directories_.Reach(target);
  ErrorCode error = directory.error;
  // A target directory this run (or another at once) made is locked as a run's target is.
  File& lock = job_.targetLock != nullptr ? *job_.targetLock : lock_;
  if ((job_.targetLock != nullptr || directories_.rootMade()) && !lock.isOpen() && error == 0) {
    error = LockTargetDirectory(platform_, log_, progress_, job_.targetRoot, true, &lock);
  }
  // A pair that is not aligned is still read for the check, with the files not staged.
  pair.ended = true;
  if (error == 0 && !directory.link.empty()) {
    outcomes_->ThroughLink(index, directory.link);
    return true;
  }
  if (const std::optional<std::size_t> earlier = twins_.Earlier(*list_, index)) {
    // Whether the first was staged, and where, is known once its staging ended.
    if (!pairs_[*earlier].ended) TakeFinishedInOrder(runner_.Drain());
    const bool staged = !StagedNameOf(*earlier).empty();
    if (!staged ? IsSameFile(platform_, (*list_)[*earlier].targetPath, target)
                : IgnoresCaseAt(platform_, StagedPathOf(*earlier))) {
      outcomes_->CaseTwin(index);
      return true;
    }
  }
  if (error == 0) directories_.WillWrite(target, directory);
  if (check_.manifest != nullptr &&
      FindManifestEntry(*check_.manifest, job_.sourceRoot(), source) == nullptr &&
      !LeftOutOfManifest(SlashSeparated(*sourceBelow))) {
    unlike_ = true;
    return false;
  }
  pair.handed = true;
  pair.ended = false;
  if (error != 0) {
    runner_.Fail(index, error);
    return true;
  }
  if (journalError_ == 0) journalError_ = OpenTheJournal();
  if (journalError_ != 0) {
    runner_.Fail(index, journalError_);
    return true;
  }
  StartStaging(index, directory, *sourceBelow);
  return true;
}

void StagedRun::StartStaging(std::size_t index, const ReachedDirectory& directory,
                             const std::string& sourceBelow) {
  const std::string& source = (*list_)[index].sourcePath;
  const std::string& target = (*list_)[index].targetPath;
  CopyRequest request;
  request.index = index;
  request.source = source;
  request.target =
      JoinPath(directory.path, target.substr(ParentDirectoryWithSeparator(target).size()));
  request.directory = directory.held;
  request.stage = true;
  request.bytes = KeptBytes(check_.kept, source);
  // The fingerprint file counts in no fingerprint: its staged copy must hold the number that
  // was checked, or the target would not match its own. One written from what the gate read
  // holds it already.
  request.readNumber =
      request.bytes == nullptr && check_.fingerprint && sourceBelow == kFingerprintFileName;
  runner_.Start(std::move(request));
}

// Looks at the pairs whose staging ended, in list order, up to the first still on its way.
void StagedRun::TakeFinishedInOrder(const std::vector<CopyOutcome>& outcomes) {
  for (const CopyOutcome& outcome : outcomes) Ended(outcome);
  for (; taken_ < pairs_.size() && pairs_[taken_].ended; ++taken_) {
    if (!pairs_[taken_].handed) continue;
    const auto ended = ended_.find(taken_);
    const CopyOutcome outcome = std::move(ended->second);
    ended_.erase(ended);
    Keep(outcome);
    if (outcome.thrown) std::rethrow_exception(outcome.thrown);
    TakeStaged(taken_, outcome);
  }
}

void StagedRun::Ended(CopyOutcome outcome) {
  pairs_[outcome.index].ended = true;
  std::string& staged = outcome.staged;
  if (!staged.empty()) staged.erase(0, staged.rfind(NativeSyntax().preferred) + 1);
  const std::size_t index = outcome.index;
  ended_[index] = std::move(outcome);
}

void StagedRun::Keep(const CopyOutcome& outcome) {
  Pair& pair = pairs_[outcome.index];
  pair.failed = outcome.error != 0;
  pair.placedWritable = outcome.placedWritable;
  if (!outcome.staged.empty()) pair.name = names_.Add(outcome.staged);
}

void StagedRun::KeepEveryEnded() {
  for (const auto& [index, outcome] : ended_) Keep(outcome);
  ended_.clear();
}

std::string StagedRun::StagedNameOf(std::size_t index) const {
  if (const auto ended = ended_.find(index); ended != ended_.end()) return ended->second.staged;
  const Pair& pair = pairs_[index];
  return pair.name == Pair::kNoName ? std::string() : names_[pair.name];
}

std::string StagedRun::StagedPathOf(std::size_t index) {
  return directories_.PathAgain((*list_)[index].targetPath, StagedNameOf(index));
}

void StagedRun::TakeStaged(std::size_t index, const CopyOutcome& outcome) {
  if (outcome.error != 0) {
    ThrowIfSourceWentAway(job_.source);
    outcomes_->NotAligned(index, outcome.error);
    // A read-only target is made writable, so that the next run can replace it: its directory
    // reached again, as it was for the copy.
    const std::string& target = (*list_)[index].targetPath;
    const std::string again =
        directories_.PathAgain(target, target.substr(ParentDirectoryWithSeparator(target).size()));
    if (!again.empty()) LeaveWritable(platform_, again);
    // The rest would not fit either: nothing of this run stays.
    if (outcome.error == platform_.errors().noSpace) full_ = true;
    return;
  }
  const std::string& source = (*list_)[index].sourcePath;
  tree_.Fold(source, outcome.digest);
  const ManifestRecord* entry = check_.manifest != nullptr
                                   ? FindManifestEntry(*check_.manifest, job_.sourceRoot(), source)
                                   : nullptr;
  // A file unlike its entry ends the staging: nothing more is written, and the check names
  // every difference.
  if (entry != nullptr && !outcome.digest.Matches(*entry)) unlike_ = true;
  if (outcome.number && *outcome.number != *check_.fingerprint) {
    result_.reasons.push_back(
        "Fingerprint mismatch: " +
        DescribeDifference({ManifestDifference::Kind::kChanged, kFingerprintFileName}) + ".");
    matches_ = false;
  }
  // The manifest lists no entry of its own: its copy must be the very file the gate verified.
  if (check_.manifestHash && outcome.digest.hash != *check_.manifestHash &&
      PathBelow(job_.sourceRoot(), source) == kManifestFileName) {
    result_.reasons.push_back(
        "Manifest mismatch: " +
        DescribeDifference({ManifestDifference::Kind::kChanged, kManifestFileName}) + ".");
    matches_ = false;
  }
  outcomes_->Staged(index);
  AppendToJournal(index, outcome);
  if (check_.kept != nullptr) check_.kept->erase(source);
}

// The whole tree, and not only what was staged, must be the one checked; past a file unlike its
// entry the rest is only read, to name what differs.
void StagedRun::CompareTree() {
  if (matches_ && (check_.files != nullptr || check_.selection != nullptr)) {
    ThrowIfSourceWentAway(job_.source);
    ReadTheRest(job_.source.Files(), job_.sourceRoot(), check_, &tree_, &vanished_);
    std::vector<std::string> reasons = tree_.Result(&matches_);
    result_.reasons.insert(result_.reasons.end(), reasons.begin(), reasons.end());
  }
  if (unlike_) matches_ = false;
  // A tree that went away meanwhile does not match because it is gone, not because it changed.
  if (!matches_ || !vanished_.empty()) ThrowIfSourceWentAway(job_.source);
}

bool StagedRun::MayPlace() {
  bool may = true;
  try {
    may = !check_.mayPlace || check_.mayPlace();
  } catch (...) {
    TakeBack();
    throw;
  }
  if (!may) {
    result_.outcome = StagingResult::Outcome::kRefused;
    TakeBack();
  }
  return may;
}

// The journal's scratch file is made before the first copy is handed over: the target
// directory's dead runs' files are cleared first, never after, since it would look like one.
ErrorCode StagedRun::OpenTheJournal() {
  if (journalOpened_) return 0;
  journalOpened_ = true;
  const std::string journal = JoinPath(job_.targetRoot, kJournalFileName);
  const ReachedDirectory root = directories_.Reach(journal);
  if (root.error != 0) return root.error;
  directories_.WillWrite(journal, root);
  return journal_.Open(directories_.RootPath());
}

// Each file staged is listed in the journal's scratch file as it is taken, in list order.
void StagedRun::AppendToJournal(std::size_t index, const CopyOutcome& outcome) {
  if (outcome.staged.empty() || journalError_ != 0) return;
  const std::string below = *PathBelow(job_.targetRoot, (*list_)[index].targetPath);
  const std::string levels = ParentDirectory(below);
  JournalEntry entry;
  entry.staged = SlashSeparated(levels.empty() ? outcome.staged : JoinPath(levels, outcome.staged));
  entry.final = SlashSeparated(below);
  entry.size = outcome.digest.size;
  entry.crc = outcome.digest.crc;
  if (check_.manifest != nullptr) entry.hash = outcome.digest.hash;
  journalError_ = journal_.Append(directories_.RootPath(), entry);
  pairs_[index].journaled = true;
  ++journaled_;
}

// The staged files' data, when the runner left it to the file system's sync, then their names,
// are durable before the journal that lists them. A sync that fails leaves nothing that could
// be vouched for: every file staged is not aligned, as when the journal fails.
bool StagedRun::MakeDurable() {
  if (runner_.StagedDataAwaitsSync()) {
    File any;
    std::size_t first = 0;
    while (!pairs_[first].journaled) ++first;
    const std::string staged = StagedPathOf(first);
    ErrorCode error = staged.empty() ? platform_.errors().notFound
                                     : File::OpenForReading(platform_, staged, &any);
    if (error == 0) error = platform_.SyncFileSystem(any.get());
    if (error != 0) {
      FailEveryStaged(error, job_.targetRoot);
      return false;
    }
  }
  directories_.SyncChanged();
  return true;
}

bool StagedRun::WriteTheJournal() {
  // Without the journal nothing is put in place: every file staged is not aligned.
  if (ErrorCode error = journal_.Commit(directories_.RootPath())) {
    FailEveryStaged(error, JoinPath(job_.targetRoot, kJournalFileName));
    return false;
  }
  return true;
}

// The entries are read back from the journal, as the next run would read them: the list is
// never whole in memory. What cannot be read back stays staged, for the next run to finish.
// The journal is closed on return: Windows removes no open file.
JournalResult StagedRun::PlaceFromTheJournal(ErrorCode* unread, std::deque<std::uint32_t>* crcs) {
  JournalReader reader;
  ErrorCode opened = 0;
  const bool readable =
      reader.Open(platform_, JoinPath(directories_.RootPath(), kJournalFileName), &opened);
  JournalResult placed = PlaceJournalEntries(
      platform_, log_, job_.targetRoot,
      [&](JournalEntry* entry) {
        if (!readable || !reader.Next(entry)) return false;
        crcs->push_back(entry->crc);
        return true;
      },
      false, &directories_.RootPath());
  *unread = !readable ? (opened != 0 ? opened : platform_.errors().ioError) : reader.error();
  if (const std::size_t read = placed.placedEach.size(); read < journaled_) {
    placed.unreached += journaled_ - read;
  }
  return placed;
}

void StagedRun::PlaceAndReport() {
  // The journal now lists every staged file, by its name: it puts them in place, or the next run
  // does, and nothing of this run takes them back. Their names are let go before what is placed
  // is kept for the record.
  names_ = StagedNames();
  const std::string putting = PuttingInPlaceText(journaled_);
  log_.Write("%s", putting.c_str());
  progress_.PuttingInPlace(journaled_);
  ErrorCode unread = 0;  // of the entries past those read back
  std::deque<std::uint32_t> crcs;  // of the entries read back, each let go as it is reported
  const JournalResult placed = PlaceFromTheJournal(&unread, &crcs);
  if (placed.unreached > 0) {
    // What could not be reached now is still staged: the next run puts it in place.
    log_.Write("The journal %s is left for the next run to finish.",
               JoinPath(job_.targetRoot, kJournalFileName).c_str());
    result_.journalLeft = true;
  } else if (ErrorCode error = RemoveJournal(platform_, directories_.RootPath())) {
    log_.Write("The journal %s could not be removed: error code %d; the next run removes it.",
               JoinPath(job_.targetRoot, kJournalFileName).c_str(), error);
    result_.journalLeft = true;
  }
  directories_.Release();
  // The journal's entries are the pairs journaled, in list order.
  for (std::size_t i = 0, e = 0; i < pairs_.size(); ++i) {
    if (!pairs_[i].journaled) continue;
    const std::size_t at = e++;
    const std::uint32_t crc = crcs.empty() ? 0 : crcs.front();
    if (!crcs.empty()) crcs.pop_front();
    if (at >= placed.placedEach.size() || !placed.placedEach[at]) {
      // The journal logged why; a person watching is told too.
      outcomes_->NotPlaced(i, at < placed.placedEach.size() ? placed.ErrorOf(at) : unread);
      continue;
    }
    outcomes_->Placed(i, true, 0);
    if (check_.placed) check_.placed(i, crc);
    const std::optional<std::string> below = PathBelow(job_.sourceRoot(), (*list_)[i].sourcePath);
    if (check_.fingerprint && below && CountsInFingerprint(*below)) {
      result_.placedFingerprint ^= crc;
    }
    // Only a copy given a read-only mode is looked at again: the others are writable.
    if (!pairs_[i].placedWritable) LeaveWritable(platform_, (*list_)[i].targetPath);
  }
}

// Every file staged is not aligned (each logged with error, and the one note names path, when
// given), and nothing of the staging stays.
void StagedRun::FailEveryStaged(ErrorCode error, const std::string& path) {
  if (error != 0 && !path.empty()) {
    progress_.ShowDiagnostic(NotAlignedDiagnostic(platform_, path, error));
  }
  KeepEveryEnded();
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    if (!pairs_[i].failed && pairs_[i].name != Pair::kNoName) {
      outcomes_->Placed(i, false, error);
    }
  }
  result_.outcome = StagingResult::Outcome::kFull;
  TakeBack();
}

// Removes what was staged: the runner ends first, so that nothing is staged after it.
void StagedRun::TakeBack() {
  for (const CopyOutcome& outcome : runner_.Drain()) Ended(outcome);
  KeepEveryEnded();
  // Each directory reached again; one that cannot be is left to the next run's clearing.
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    if (pairs_[i].name == Pair::kNoName) continue;
    const std::string staged = StagedPathOf(i);
    if (!staged.empty()) platform_.RemoveFile(staged);
    pairs_[i].name = Pair::kNoName;
  }
  journal_.Abandon();
  // The lock's file goes with the target this run made; a run waiting for it tries again.
  File& lock = job_.targetLock != nullptr ? *job_.targetLock : lock_;
  if (directories_.rootMade() && lock.isOpen()) {
    platform_.RemoveFile(JoinPath(job_.targetRoot, kLockFileName));
  }
  lock.Close();
  directories_.RemoveMade();
}

}  // namespace corvata
