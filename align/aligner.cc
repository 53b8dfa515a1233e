#include "align/aligner.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "align/fingerprint_gate.h"
#include "align/journal.h"
#include "align/rollback_guard.h"
#include "align/staging.h"
#include "align/start_delay.h"
#include "align/target_lock.h"
#include "align/transfer.h"
#include "align/version_gate.h"
#include "base/corvata_exception.h"
#include "base/printable_text.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/manifest.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_text.h"
#include "fs/text_file.h"
#include "platform/file.h"

namespace corvata {
namespace {

// With a manifest, the pairs -changed left out whose target is not what the manifest lists for
// its source (hash and size), each read once on the fingerprint's threads, which also gives
// the CRC; a target that cannot be read differs. Pairs whose source it does not list are asked
// only for the sum below. *same as for LeftOutThatDiffer.
AlignedList LeftOutUnlikeManifest(Platform& platform, const std::string& sourceRoot,
                                  const AlignedList& unchanged, const FileCrcMap* checked,
                                  const Manifest& manifest, std::uint32_t* same) {
  struct Asked {
    const AlignedPair* pair;
    const ManifestEntry* entry;
    bool counts;
  };
  std::vector<Asked> asked;
  std::vector<std::string> targets;
  for (const AlignedPair& pair : unchanged) {
    std::optional<std::string> below = PathBelow(sourceRoot, pair.sourcePath);
    if (!below) continue;
    const bool counts = checked != nullptr && CountsInFingerprint(*below);
    const ManifestEntry* entry = FindManifestEntry(manifest, sourceRoot, pair.sourcePath);
    if (entry == nullptr && !counts) continue;
    asked.push_back({&pair, entry, counts});
    targets.push_back(pair.targetPath);
  }
  std::vector<ErrorCode> errors;
  const std::vector<FileDigest> digests = DigestOfEachFile(platform, targets, &errors);
  AlignedList differ;
  *same = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    bool alike =
        errors[i] == 0 && (asked[i].entry == nullptr || digests[i].Matches(*asked[i].entry));
    if (alike && asked[i].counts) {
      auto source = checked->find(asked[i].pair->sourcePath);
      alike = source != checked->end() && source->second == digests[i].crc;
      if (alike) *same ^= digests[i].crc;
    }
    if (!alike) differ.push_back(*asked[i].pair);
  }
  return differ;
}

// The pairs -changed left out whose target does not hold what its own source held when the
// check read it (checked), read on the fingerprint's threads; a target that cannot be read, or
// whose source the check did not read, differs. Pairs whose source counts in no fingerprint are
// not asked. *same receives the exclusive-or of the CRCs of the other targets that were read.
// With a manifest, each target is compared with its entry instead (LeftOutUnlikeManifest), and
// with checked, when not null, too.
AlignedList LeftOutThatDiffer(Platform& platform, const std::string& sourceDir,
                              const AlignedList& unchanged, const FileCrcMap* checked,
                              const Manifest* manifest, std::uint32_t* same) {
  const std::string sourceRoot = FullPathName(platform, sourceDir);
  if (manifest != nullptr) {
    return LeftOutUnlikeManifest(platform, sourceRoot, unchanged, checked, *manifest, same);
  }
  std::vector<const AlignedPair*> asked;
  std::vector<std::string> targets;
  for (const AlignedPair& pair : unchanged) {
    std::optional<std::string> below = PathBelow(sourceRoot, pair.sourcePath);
    if (!below || !CountsInFingerprint(*below)) continue;
    asked.push_back(&pair);
    targets.push_back(pair.targetPath);
  }
  std::vector<ErrorCode> errors;
  const std::vector<std::uint32_t> crcs =
      CrcOfEachFile(platform, targets, FingerprintThreads(platform, targets.size()), &errors);
  AlignedList differ;
  *same = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    auto source = checked->find(asked[i]->sourcePath);
    if (errors[i] == 0 && source != checked->end() && source->second == crcs[i]) {
      *same ^= crcs[i];
    } else {
      differ.push_back(*asked[i]);
    }
  }
  return differ;
}

// The pairs -changed left out that a staged copy must take after all, for a tree the gate has
// not read: with a manifest, those whose target is not what it lists for their source (the
// target is read, the source is not) or whose source it does not list; without, those whose
// target does not hold what their source holds, both read (a source that is missing now is
// staged too, for the staging to find it so). What each of the others holds goes into *known,
// by its source path, so that it is not read again. Pairs that neither covers are not asked.
AlignedList LeftOutToStage(Platform& platform, const std::string& sourceDir,
                           const AlignedList& unchanged, const Manifest* manifest,
                           std::map<std::string, FileDigest>* known) {
  const std::string sourceRoot = FullPathName(platform, sourceDir);
  std::vector<const AlignedPair*> asked;
  std::vector<const ManifestEntry*> entries;
  AlignedList differ;
  for (const AlignedPair& pair : unchanged) {
    std::optional<std::string> below = PathBelow(sourceRoot, pair.sourcePath);
    if (!below) continue;
    if (manifest != nullptr) {
      const ManifestEntry* entry = FindManifestEntry(*manifest, sourceRoot, pair.sourcePath);
      if (entry == nullptr) {
        // The staging says it is not listed; a top file is checked once the rest is in place.
        if (!LeftOutOfManifest(*below)) {
          differ.push_back(pair);
        }
        continue;
      }
      entries.push_back(entry);
    } else if (!CountsInFingerprint(*below)) {
      continue;
    }
    asked.push_back(&pair);
  }
  std::vector<std::string> paths;
  for (const AlignedPair* pair : asked) paths.push_back(pair->targetPath);
  if (manifest == nullptr) {
    for (const AlignedPair* pair : asked) paths.push_back(pair->sourcePath);
  }
  std::vector<ErrorCode> errors;
  const std::vector<FileDigest> digests = DigestOfEachFile(platform, paths, &errors);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    bool alike = errors[i] == 0;
    if (manifest != nullptr) {
      alike = alike && digests[i].Matches(*entries[i]);
    } else {
      const std::size_t s = asked.size() + i;
      if (errors[s] != 0 &&
          !(errors[s] == platform.errors().notFound && !platform.Exists(asked[i]->sourcePath))) {
        ThrowCannotRead(asked[i]->sourcePath, errors[s]);
      }
      alike = alike && errors[s] == 0 && digests[s].size == digests[i].size &&
              digests[s].hash == digests[i].hash;
    }
    if (alike) {
      known->emplace(asked[i]->sourcePath, digests[i]);
    } else {
      differ.push_back(*asked[i]);
    }
  }
  return differ;
}

// True when the fingerprint file at path holds verified.
bool HoldsFingerprint(Platform& platform, const std::string& path, std::uint32_t verified) {
  FirstLine line = ReadFirstLine(platform, path);
  return line.openError == 0 && line.readError == 0 &&
         ParseFingerprintNumber(line.text) == verified;
}

// True when the file at path is, byte for byte, the one whose hash the check took.
bool HoldsHashed(Platform& platform, const std::string& path, const FileHash& checked) {
  std::string bytes;
  bool tooLarge = false;
  return ReadWholeFile(platform, path, kMaxManifestBytes, &bytes, &tooLarge) == 0 && !tooLarge &&
         HashBytes(bytes) == checked;
}

// A file at the top of the source that no fingerprint or manifest entry covers, but whose
// content the check read: its copy must hold the same, or the target, checked later as a source
// in turn, would not match its own.
struct CheckedTopFile {
  const char* name;
  std::function<bool(const std::string& path)> holds;
};

// Empty when every one of checked that was aligned (or left out by -changed) holds in the target
// what the check read; else why not: the source's file changed, or, while it still holds what
// was read, the target's.
std::string PlacedTopFileMismatch(Platform& platform, const std::string& sourceDir,
                                  const std::vector<CheckedTopFile>& checked,
                                  const Selection& selection) {
  const std::string sourceRoot = FullPathName(platform, sourceDir);
  for (const CheckedTopFile& file : checked) {
    const std::string sourceFile = JoinPath(sourceRoot, file.name);
    for (const AlignedList* pairs : {&selection.pairs, &selection.unchanged}) {
      for (const AlignedPair& pair : *pairs) {
        if (pair.sourcePath != sourceFile || file.holds(pair.targetPath)) continue;
        if (!file.holds(sourceFile)) return kSourceChanged;
        return TargetTopFileChanged(file.name);
      }
    }
  }
  return {};
}

// Hands every call on to the caller's progress and counts the pairs done on the way: a transfer
// that was aborted returns no result, and its summary must still say what it did.
class CountingProgress : public AlignmentProgress {
 public:
  explicit CountingProgress(AlignmentProgress& progress) : progress_(progress) {}

  void PumpMessages() override { progress_.PumpMessages(); }
  bool StopRequested() override { return progress_.StopRequested(); }
  void ShowMessage(const std::string& text, MessageIcon icon) override {
    progress_.ShowMessage(text, icon);
  }
  void ShowDiagnostic(const std::string& text) override { progress_.ShowDiagnostic(text); }
  void TransferStarting(std::size_t files, std::uint64_t bytes) override {
    summary.selected += files;
    progress_.TransferStarting(files, bytes);
  }
  void FileDone(std::uint64_t bytes, bool aligned) override {
    ++(aligned ? summary.aligned : summary.notAligned);
    progress_.FileDone(bytes, aligned);
  }
  // A staged pair is drawn when it is staged, and counted only once it is in place.
  void FileStaged(std::uint64_t bytes) override { progress_.FileStaged(bytes); }
  void PuttingInPlace(std::size_t files) override { progress_.PuttingInPlace(files); }
  void StagedFilePlaced(bool aligned) override {
    ++(aligned ? summary.aligned : summary.notAligned);
    progress_.StagedFilePlaced(aligned);
  }
  void WorkAborted() override { progress_.WorkAborted(); }
  void WorkEnded(const AlignmentSummary& ended) override { progress_.WorkEnded(ended); }

  AlignmentSummary summary;

 private:
  AlignmentProgress& progress_;
};

}  // namespace

// What the steps before the transfer decided.
struct Aligner::Plan {
  std::optional<std::uint32_t> verifiedFingerprint;
  FileCrcMap checkedCrcs;            // with verifiedFingerprint: each source file's CRC, as checked
  std::optional<Manifest> manifest;  // the one the source matched, when it has one
  // With manifest: the hash of its file, and of its signature's when that was verified.
  std::optional<FileHash> manifestHash;
  std::optional<FileHash> signatureHash;
  Selection selection;
  std::size_t unreadable = 0;  // source directories that could not be read, each logged
  bool refused = false;        // the rollback guard refused the signed tree: nothing is selected
  // The gate read only the top files: the tree is compared as it is staged, against
  // verifiedFingerprint (not yet matched) and manifest.
  bool deferred = false;
  bool updateAllowed = true;       // the version gate let a copy go ahead
  KeptFiles kept;                  // the small files the gates read in whole
  std::vector<std::string> files;  // with deferred: every file of the source, as listed

  const FileCrcMap* CheckedCrcs() const { return verifiedFingerprint ? &checkedCrcs : nullptr; }
  const Manifest* Listed() const { return manifest ? &*manifest : nullptr; }
};

// A copy from a source that was checked is staged and put in place at once.
bool Aligner::Staged(const AlignmentOptions& options, const Plan& plan) {
  return options.transferMode == TransferMode::kCopy && !options.targetDir.empty() &&
         (plan.verifiedFingerprint.has_value() || plan.manifest.has_value());
}

Aligner::Aligner(Platform& platform, Log& log, AlignmentProgress& progress, SourceGate gate)
    : platform_(platform), log_(log), progress_(progress), gate_(std::move(gate)) {}

AlignmentResult Aligner::Run(const AlignmentOptions& options) {
  CountingProgress counting(progress_);
  AlignmentResult result;
  std::optional<std::size_t> unchanged;
  bool waited = true;
  if (options.startDelay.count() > 0) {
    const std::int64_t tenths = (options.startDelay.count() + 50) / 100;
    log_.Write("Waiting %" PRId64 ".%" PRId64 " s before the start.", tenths / 10, tenths % 10);
    try {
      WaitBeforeStart(platform_, counting, options.startDelay);
    } catch (...) {
      result = Aborted();
      waited = false;
    }
  }
  // The summary's time is the work's; the log said how long the wait was.
  const std::int64_t startMs = platform_.MonotonicMillis();
  if (waited) {
    try {
      result.outcome = Aligner(platform_, log_, counting, gate_).Align(options, unchanged);
    } catch (...) {
      result = Aborted();
    }
  }
  result.summary = counting.summary;
  result.summary.unchanged = unchanged;
  result.summary.elapsedMs = platform_.MonotonicMillis() - startMs;
  log_.Write("%s", SummaryText(result.summary).c_str());
  progress_.WorkEnded(result.summary);
  return result;
}

AlignmentResult Aligner::DryRun(const AlignmentOptions& options) {
  try {
    Plan plan;
    if (!Prepare(options, true, plan)) return {AlignmentOutcome::kFingerprintMismatch, {}, {}};
    if (plan.refused) return {};
    for (const AlignedPair& pair : plan.selection.pairs) {
      progress_.ShowMessage(DryRunLine(pair, options.transferMode), MessageIcon::kInformation);
    }
    // The real run copies these after the others, once it has found that they differ.
    if (plan.verifiedFingerprint || plan.manifest) {
      std::uint32_t same = 0;
      for (const AlignedPair& pair :
           LeftOutThatDiffer(platform_, options.sourceDir, plan.selection.unchanged,
                             plan.CheckedCrcs(), plan.Listed(), &same)) {
        progress_.ShowMessage(DryRunLine(pair, options.transferMode), MessageIcon::kInformation);
      }
    }
    // Said beside the list, not in it: the list's lines stay one pair each for the scripts that
    // read them.
    if (Staged(options, plan) && !plan.selection.pairs.empty()) {
      progress_.ShowDiagnostic(WouldStageText(plan.selection.pairs.size()));
    }
    return {};
  } catch (...) {
    return Aborted();
  }
}

// Says why the source may not be aligned, and that it does not match; returns false.
bool Aligner::Mismatch(const AlignmentOptions& options, const std::vector<std::string>& reasons) {
  // What differs is said whatever -nomsg asks: it is no message box.
  for (const std::string& reason : reasons) {
    log_.Write("%s", reason.c_str());
    progress_.ShowDiagnostic(reason);
  }
  log_.Write("%s", kDataCorrupted);
  if (!options.noMessages) progress_.ShowMessage(kDataCorrupted, MessageIcon::kError);
  return false;
}

// The steps before the transfer, which may throw. False when the source does not match its
// fingerprint, or its signed tree is not the one the target aligned (the user has been told).
// A dry run only judges the signed tree; a run remembers it before anything is placed.
bool Aligner::Prepare(const AlignmentOptions& options, bool dryRun, Plan& plan) {
  // A move ignores the version files: it is not asked, and nothing is said of them.
  const bool copy = options.transferMode == TransferMode::kCopy;
  // A copy into a target is staged: it reads only the top files here, and each file of the tree
  // once, as it is staged. A dry run stages nothing and reads the tree here.
  const bool staging = copy && !dryRun && !options.targetDir.empty();
  const std::string refusal = copy ? UpdateRefusal(platform_, options.sourceDir, options.targetDir,
                                                   staging ? &plan.kept : nullptr)
                                   : std::string();
  const bool updateAllowed = refusal.empty();
  // A copy from nowhere would end as a success with nothing done: a mistyped path in a job must
  // not read as an aligned target. A move empties and removes its source, so the next run of the
  // same move finds none, and that is no failure.
  // A source that is a file is a mistyped path too, in either mode, and no file of its own.
  FileInfo info;
  const ErrorCode error = platform_.Stat(options.sourceDir, true, &info);
  if (copy && (error == platform_.errors().notFound || error == platform_.errors().notDirectory)) {
    throw CorvataException("Source directory " + options.sourceDir + " not found.");
  }
  if (error == 0 && info.type != FileType::kDirectory) {
    throw CorvataException("Source directory " + options.sourceDir + " is not a directory.");
  }
  // A refused copy ends with nothing done and no failure: the reason is the only trace of it.
  if (!updateAllowed) {
    log_.Write("%s", refusal.c_str());
    progress_.ShowDiagnostic(refusal);
  }
  FingerprintGate gate =
      gate_(platform_, log_, options.sourceDir, options.checkFingerprint, options.trust,
            staging ? GateReading::kTopFiles : GateReading::kWholeTree);
  if (!gate.passes) return Mismatch(options, gate.reasons);
  // A copy the version gate refused aligns nothing, and so remembers nothing either; but a tree
  // of another name is a mismatch all the same, as a source that does not match its manifest.
  if (gate.signedTree) {
    const std::string statePath = options.rollbackStateFile ? options.rollbackStateFile() : "";
    const RollbackJudgement judgement = GuardAgainstRollback(
        platform_, statePath, options.targetDir, *gate.signedTree, !dryRun && updateAllowed);
    if (judgement.decision == RollbackDecision::kMismatch) {
      return Mismatch(options, {judgement.reason});
    }
    if (judgement.decision == RollbackDecision::kRefuse && updateAllowed) {
      log_.Write("%s", judgement.reason.c_str());
      progress_.ShowDiagnostic(judgement.reason);
      plan.refused = true;
      return true;
    }
  }
  plan.verifiedFingerprint = gate.verified;
  plan.checkedCrcs = std::move(gate.checkedCrcs);
  plan.manifest = std::move(gate.manifest);
  plan.manifestHash = gate.manifestHash;
  plan.signatureHash = gate.signatureHash;
  plan.deferred = gate.deferred;
  plan.updateAllowed = updateAllowed;
  plan.kept.merge(gate.kept);
  SourceListing listing =
      ListSourceFiles(platform_, log_, progress_, options, updateAllowed, plan.deferred);
  plan.unreadable = listing.unreadable;
  plan.selection = SelectPairs(platform_, log_, options, updateAllowed, listing.files);
  if (plan.deferred) plan.files = std::move(listing.files);
  return true;
}

// The steps that may throw, after which the run ends. With -changed in a copy, *unchanged
// counts the pairs left out that were not copied after all.
AlignmentOutcome Aligner::Align(const AlignmentOptions& options,
                                std::optional<std::size_t>& unchanged) {
  const bool leavesOut = options.onlyChanged && options.transferMode == TransferMode::kCopy;
  if (leavesOut) unchanged = 0;
  // Another run into the same target ends first, and what a run cut short during its renames
  // left is finished before anything else looks at the target.
  File targetLock;
  std::size_t journalFailed = 0;
  FileInfo targetInfo;
  if (!options.targetDir.empty() && platform_.Stat(options.targetDir, true, &targetInfo) == 0 &&
      targetInfo.type == FileType::kDirectory) {
    const std::string targetRoot = FullPathName(platform_, options.targetDir);
    if (ErrorCode error =
            LockTargetDirectory(platform_, log_, progress_, targetRoot, &targetLock)) {
      throw CorvataException("Cannot lock " + targetRoot + ": " + platform_.DescribeError(error));
    }
    bool found = false;
    const JournalResult finished = FinishJournal(platform_, log_, targetRoot, &found);
    journalFailed = finished.failed;
  }
  Plan plan;
  if (!Prepare(options, false, plan)) return AlignmentOutcome::kFingerprintMismatch;
  if (plan.refused) return AlignmentOutcome::kOk;
  if (leavesOut) unchanged = plan.selection.unchanged.size();
  if (plan.deferred) return AlignStaged(options, plan, unchanged, journalFailed != 0);
  TransferResult transferred;
  if (!plan.selection.pairs.empty()) {
    transferred = Transfer(platform_, log_, progress_, options, plan.verifiedFingerprint,
                           &plan.checkedCrcs, plan.Listed())
                      .Run(plan.selection.pairs);
  }
  // A file that is not what the manifest lists was not placed (or was moved all the same): the
  // target does not hold the checked tree, as when the sum below does not add up.
  if (transferred.differing != 0) throw CorvataException(kSourceChanged);
  // A file that was not aligned is already a failure: the sum below would say nothing more.
  if (transferred.notAligned != 0 || plan.unreadable != 0 || journalFailed != 0) {
    return AlignmentOutcome::kNotAligned;
  }
  if (!plan.verifiedFingerprint && !plan.manifest) return AlignmentOutcome::kOk;
  return CheckTarget(options, plan, transferred.placedFingerprint, unchanged);
}

// A copy from a source the gate read only the top files of: the tree is compared as it is
// staged (StageAndPlace), and put in place only when it matches. failedBefore: something failed
// before the staging (a journal that could not be finished), which makes the run fail too.
AlignmentOutcome Aligner::AlignStaged(const AlignmentOptions& options, const Plan& plan,
                                      std::optional<std::size_t>& unchanged, bool failedBefore) {
  // A copy the version gate refused reads nothing more of the source.
  if (!plan.updateAllowed) {
    return failedBefore ? AlignmentOutcome::kNotAligned : AlignmentOutcome::kOk;
  }
  StagedCheck check;
  check.fingerprint = plan.verifiedFingerprint;
  check.manifest = plan.Listed();
  check.files = &plan.files;
  check.kept = &plan.kept;
  AlignedList list = plan.selection.pairs;
  // What -changed left out is compared on the target; what differs is staged with the rest.
  const AlignedList differ = LeftOutToStage(platform_, options.sourceDir, plan.selection.unchanged,
                                            plan.Listed(), &check.known);
  if (unchanged) *unchanged -= differ.size();
  list.insert(list.end(), differ.begin(), differ.end());
  // The fingerprint file stays last, as in the selection: it says what the whole target holds.
  const std::string fingerprintFile =
      FingerprintFilePath(FullPathName(platform_, options.sourceDir));
  std::stable_partition(list.begin(), list.end(), [&](const AlignedPair& pair) {
    return pair.sourcePath != fingerprintFile;
  });
  const StagingResult result = StageAndPlace(platform_, log_, progress_, options, list, check);
  if (result.outcome == StagingResult::Outcome::kMismatch) {
    Mismatch(options, result.reasons);
    return AlignmentOutcome::kFingerprintMismatch;
  }
  if (result.outcome == StagingResult::Outcome::kFull || result.notAligned != 0 ||
      result.journalLeft || plan.unreadable != 0 || failedBefore) {
    return AlignmentOutcome::kNotAligned;
  }
  CheckTopFiles(options, plan);
  return AlignmentOutcome::kOk;
}

// The target must now hold the fingerprinted tree, or the tree the manifest lists. Each target
// -changed left out is compared with its own source file as checked, or with its manifest
// entry; those that differ (a target edited in place with its size and time kept) are copied
// after all. Then the placed files and the others left out must add up to the verified
// fingerprint.
AlignmentOutcome Aligner::CheckTarget(const AlignmentOptions& options, const Plan& plan,
                                      std::uint32_t placed, std::optional<std::size_t>& unchanged) {
  std::uint32_t same = 0;
  const AlignedList differ =
      LeftOutThatDiffer(platform_, options.sourceDir, plan.selection.unchanged, plan.CheckedCrcs(),
                        plan.Listed(), &same);
  std::uint32_t sum = placed ^ same;
  if (!differ.empty()) {
    if (unchanged) *unchanged -= differ.size();
    TransferResult again = Transfer(platform_, log_, progress_, options, plan.verifiedFingerprint,
                                    &plan.checkedCrcs, plan.Listed())
                               .Run(differ);
    if (again.differing != 0) throw CorvataException(kSourceChanged);
    if (again.notAligned != 0) return AlignmentOutcome::kNotAligned;
    sum ^= again.placedFingerprint;
  }
  if (plan.verifiedFingerprint && sum != *plan.verifiedFingerprint) {
    throw CorvataException(kSourceChanged);
  }
  CheckTopFiles(options, plan);
  return AlignmentOutcome::kOk;
}

// The target's copies of the top files the check read (the fingerprint file, the manifest, its
// signature) must hold what it read; throws when one does not.
void Aligner::CheckTopFiles(const AlignmentOptions& options, const Plan& plan) {
  std::vector<CheckedTopFile> checked;
  if (plan.verifiedFingerprint) {
    checked.push_back({kFingerprintFileName, [&](const std::string& path) {
                         return HoldsFingerprint(platform_, path, *plan.verifiedFingerprint);
                       }});
  }
  if (plan.manifestHash) {
    checked.push_back({kManifestFileName, [&](const std::string& path) {
                         return HoldsHashed(platform_, path, *plan.manifestHash);
                       }});
  }
  if (plan.signatureHash) {
    checked.push_back({kManifestSignatureFileName, [&](const std::string& path) {
                         return HoldsHashed(platform_, path, *plan.signatureHash);
                       }});
  }
  const std::string mismatch =
      PlacedTopFileMismatch(platform_, options.sourceDir, checked, plan.selection);
  if (!mismatch.empty()) throw CorvataException(mismatch);
}

AlignmentResult Aligner::Aborted() {
  AlignmentResult aborted{AlignmentOutcome::kAborted, CurrentExceptionMessage(), {}};
  progress_.WorkAborted();
  const std::string text = AlignErrorText(aborted.abortMessage);
  log_.Write("%s", text.c_str());
  progress_.ShowDiagnostic(text);
  return aborted;
}

std::string AlignErrorText(const std::string& message) {
  return message.empty() ? std::string(kAlignError) : std::string(kAlignError) + " " + message;
}

std::string SummaryText(const AlignmentSummary& summary) {
  const std::int64_t tenths = (std::max<std::int64_t>(summary.elapsedMs, 0) + 50) / 100;
  char unchanged[48] = "";
  if (summary.unchanged) {
    std::snprintf(unchanged, sizeof unchanged, ", %zu unchanged", *summary.unchanged);
  }
  char text[200];
  std::snprintf(text, sizeof text,
                "Aligned %zu of %zu files, %zu not aligned%s, in %" PRId64 ".%" PRId64 " s.",
                summary.aligned, summary.selected, summary.notAligned, unchanged, tenths / 10,
                tenths % 10);
  return text;
}

std::string DryRunLine(const AlignedPair& pair, TransferMode mode) {
  return std::string(mode == TransferMode::kMove ? "move " : "copy ") +
         PrintableText(pair.sourcePath) + " -> " + PrintableText(pair.targetPath);
}

}  // namespace corvata
