#include "align/aligner.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "align/fingerprint_gate.h"
#include "align/journal.h"
#include "align/left_out.h"
#include "align/placed_record.h"
#include "align/replace_file.h"
#include "align/rollback_guard.h"
#include "align/staged_run.h"
#include "align/start_delay.h"
#include "align/target_lock.h"
#include "align/transfer.h"
#include "align/tree_check.h"
#include "align/version_gate.h"
#include "base/aligned_buffer.h"
#include "base/corvata_exception.h"
#include "base/printable_text.h"
#include "fingerprint/file_digest.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/manifest.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_name.h"
#include "fs/path_text.h"
#include "fs/text_file.h"
#include "platform/file.h"

namespace corvata {
namespace {

// True when the fingerprint file at path holds verified.
bool HoldsFingerprint(Platform& platform, const std::string& path, std::uint32_t verified) {
  FirstLine line = ReadFirstLine(platform, path);
  return line.openError == 0 && line.readError == 0 &&
         ParseFingerprintNumber(line.text) == verified;
}

// True when the file at path is, byte for byte, the one whose hash the check took: hashed as it
// is read, a large manifest is never whole in memory. The run has placed its files by now: a
// stop request does not cut this short.
bool HoldsHashed(Platform& platform, const std::string& path, const FileHash& checked) {
  File file;
  if (File::OpenForReading(platform, path, &file) != 0) return false;
  AlignedBuffer block(kFingerprintReadBlock);
  FileDigest digest;
  return DigestOpenFile(platform, file.get(), block, &digest, {.crc = false, .hearsStop = false}) ==
             0 &&
         digest.hash == checked;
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
std::string PlacedTopFileMismatch(const std::string& sourceRoot,
                                  const std::vector<CheckedTopFile>& checked,
                                  const Selection& selection) {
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

// What a staged run stages: the pairs selected, then those -changed left out that differ, the
// source's fingerprint file last, as in the selection: it says what the whole target holds.
AlignedList StagedList(const AlignmentJob& job, const AlignedList& pairs,
                       const AlignedList& differ) {
  FingerprintFileLast ordered(FingerprintFilePath(job.sourceRoot()), pairs.size() + differ.size());
  for (const AlignedList* from : {&pairs, &differ}) {
    for (AlignedPair pair : *from) ordered.Add(std::move(pair));
  }
  return ordered.Finish();
}

// Lets go of the kept bytes of every top file that list does not stage: a -changed run that
// leaves the manifest out holds no copy of it through the staging of the rest.
void KeepOnlyWhatIsStaged(const AlignedList& list, KeptFiles* kept) {
  std::set<std::string> staged;
  for (std::size_t i = 0; i < list.size() && staged.size() < kept->size(); ++i) {
    std::string source = list.SourceAt(i);
    if (kept->contains(source)) staged.insert(std::move(source));
  }
  std::erase_if(*kept, [&](const auto& file) { return !staged.contains(file.first); });
}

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
  // A signed tree the guard accepted at the gate, remembered only once the whole tree has been
  // checked (RememberSignedTree), in the state at statePath.
  std::optional<SignedTree> signedTree;
  std::string statePath;
  bool lateMismatch = false;  // the state, judged again before placing, holds another tree
  // The run is staged: the gate read only the top files, and the tree is compared as it is
  // staged, against verifiedFingerprint (not yet matched) and manifest.
  bool staged = false;
  bool updateAllowed = true;  // the version gate let a copy go ahead
  KeptFiles kept;             // the small files the gates read in whole
  PathList files;             // staged: every file of the source, as listed
  // -changed: what this program placed in the target before, which vouches for the targets
  // that stand as placed.
  PlacedRecord record;

  const FileCrcMap* CheckedCrcs() const { return verifiedFingerprint ? &checkedCrcs : nullptr; }
  const Manifest* Listed() const { return manifest ? &*manifest : nullptr; }
  bool Checked() const { return verifiedFingerprint.has_value() || manifest.has_value(); }
  TransferCheck ForTransfer() const { return {verifiedFingerprint, &checkedCrcs, Listed()}; }
};

Aligner::Aligner(Platform& platform, Log& log, AlignmentProgress& progress,
                 CopyRunnerFactory runners, SourceGate gate)
    : platform_(platform),
      log_(log),
      progress_(progress),
      runners_(std::move(runners)),
      gate_(std::move(gate)) {}

AlignmentResult Aligner::Run(const AlignmentOptions& options) {
  AlignmentResult result;
  AlignmentSummary summary;
  const bool waited = WaitBeforeStart(options, &result);
  // The summary's time is the work's; the log said how long the wait was.
  const std::int64_t startMs = platform_.MonotonicMillis();
  if (waited) {
    try {
      DirectorySource source(platform_, options.sourceDir);
      AlignmentJob job(options, source, FullPathName(platform_, options.targetDir));
      job.summary = &summary;
      File targetLock;
      job.targetLock = &targetLock;
      result.outcome = Align(job);
    } catch (...) {
      result = Aborted();
    }
  }
  result.summary = summary;
  result.summary.elapsedMs = platform_.MonotonicMillis() - startMs;
  log_.Write("%s", SummaryText(result.summary).c_str());
  progress_.WorkEnded(result.summary);
  return result;
}

// Waits options.startDelay, logged; false, with *result aborted, when a stop request ended it.
bool Aligner::WaitBeforeStart(const AlignmentOptions& options, AlignmentResult* result) {
  if (options.startDelay.count() <= 0) return true;
  const std::int64_t tenths = (options.startDelay.count() + 50) / 100;
  log_.Write("Waiting %" PRId64 ".%" PRId64 " s before the start.", tenths / 10, tenths % 10);
  try {
    corvata::WaitBeforeStart(platform_, progress_, options.startDelay);
  } catch (...) {
    *result = Aborted();
    return false;
  }
  return true;
}

AlignmentResult Aligner::DryRun(const AlignmentOptions& options) {
  try {
    DirectorySource source(platform_, options.sourceDir);
    const AlignmentJob job(options, source, FullPathName(platform_, options.targetDir));
    CheckLinksToTarget(platform_, job.targetRoot);
    SayPendingJournal(job);
    Plan plan;
    if (!Prepare(job, true, plan)) return {AlignmentOutcome::kFingerprintMismatch, {}, {}};
    if (plan.refused) return {};
    for (const AlignedPair& pair : plan.selection.pairs) {
      progress_.ShowMessage(DryRunLine(pair, options.transferMode), MessageIcon::kInformation);
    }
    // The real run copies these after the others, once it has found that they differ.
    if (plan.Checked()) {
      const LeftOut left = LeftOutThatDiffer(
          platform_, job, plan.selection.unchanged,
          {plan.CheckedCrcs(), plan.Listed(), true, &plan.record, &plan.selection.unchangedKnown});
      for (const AlignedPair& pair : left.differ) {
        progress_.ShowMessage(DryRunLine(pair, options.transferMode), MessageIcon::kInformation);
      }
    }
    // Said beside the list, not in it: the list's lines stay one pair each for the scripts that
    // read them.
    if (job.copyIntoTarget() && plan.Checked() && !plan.selection.pairs.empty()) {
      progress_.ShowDiagnostic(WouldStageText(plan.selection.pairs.size()));
    }
    return {};
  } catch (...) {
    return Aborted();
  }
}

// A dry run touches nothing, but the next real run will finish what a run cut short left first.
void Aligner::SayPendingJournal(const AlignmentJob& job) {
  if (job.targetRoot.empty()) return;
  const std::string journal = JoinPath(job.targetRoot, kJournalFileName);
  FileInfo info;
  if (platform_.Stat(journal, false, &info) == 0) {
    progress_.ShowDiagnostic(PendingJournalText(job.targetRoot));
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
  // -nomsg keeps the box away, not the word: a job run from cron still reads it.
  if (options.noMessages) {
    progress_.ShowDiagnostic(kDataCorrupted);
  } else {
    progress_.ShowMessage(kDataCorrupted, MessageIcon::kError);
  }
  return false;
}

// A copy from nowhere would end as a success with nothing done: a mistyped path in a job must
// not read as an aligned target. A move empties and removes its source, so the next run of the
// same move finds none, and that is no failure. A source that is a file is a mistyped path too,
// in either mode, and no file of its own.
void Aligner::CheckSourceDirectory(const AlignmentJob& job) {
  FileInfo info;
  const std::string& named = job.options.sourceDir;
  const ErrorCode error = platform_.Stat(job.sourceRoot(), true, &info);
  if (job.copy() &&
      (error == platform_.errors().notFound || error == platform_.errors().notDirectory)) {
    throw CorvataException("Source directory " + named + " not found.");
  }
  if (error == 0 && info.type != FileType::kDirectory) {
    throw CorvataException("Source directory " + named + " is not a directory.");
  }
}

// The steps before the transfer, which may throw. False when the source does not match its
// fingerprint, or its signed tree is not the one the target aligned (the user has been told).
// A dry run only judges the signed tree, and reads the whole tree here; a copy into a target
// reads only the top files here, and each file of the tree once, as it is staged.
bool Aligner::Prepare(const AlignmentJob& job, bool dryRun, Plan& plan) {
  const AlignmentOptions& options = job.options;
  const bool staging = job.copyIntoTarget() && !dryRun;
  // A move ignores the version files: it is not asked, and nothing is said of them.
  const std::string refusal = job.copy()
                                  ? UpdateRefusal(platform_, job.sourceRoot(), job.targetRoot,
                                                  staging ? &plan.kept : nullptr)
                                  : std::string();
  plan.updateAllowed = refusal.empty();
  CheckSourceDirectory(job);
  // A refused copy ends with nothing done and no failure: the reason is the only trace of it.
  if (!plan.updateAllowed) {
    log_.Write("%s", refusal.c_str());
    progress_.ShowDiagnostic(refusal);
  }
  // A dry run compares nothing with the source after the gate but -changed's targets left out:
  // without -changed it keeps the gate's verdict alone.
  const GateReading reading = staging ? GateReading::kTopFiles
                              : dryRun && !options.onlyChanged ? GateReading::kWholeTreeVerdict
                                                               : GateReading::kWholeTree;
  FingerprintGate gate = gate_(job.source.Files(), log_, job.sourceRoot(),
                               options.checkFingerprint, options.trust, reading);
  if (!gate.passes) return Mismatch(options, gate.reasons);
  if (std::string why =
          gate.deferred && gate.manifest
              ? ManifestVersionMismatch(platform_, job.sourceRoot(), *gate.manifest, &plan.kept)
              : std::string();
      !why.empty()) {
    return Mismatch(options, {why});
  }
  if (gate.signedTree && !JudgeSignedTree(job, *gate.signedTree, dryRun, plan)) return false;
  if (plan.refused) return true;
  plan.verifiedFingerprint = gate.verified;
  plan.checkedCrcs = std::move(gate.checkedCrcs);
  plan.manifest = std::move(gate.manifest);
  plan.manifestHash = gate.manifestHash;
  plan.signatureHash = gate.signatureHash;
  plan.staged = gate.deferred;
  plan.kept.merge(gate.kept);
  SourceListing listing =
      ListSourceFiles(platform_, log_, progress_, job, plan.updateAllowed, plan.staged);
  plan.unreadable = listing.unreadable;
  if (options.onlyChanged && job.copy() && !job.targetRoot.empty()) {
    // It shares the manifest's paths and hashes: the plan keeps the manifest as long.
    plan.record = ReadPlacedRecord(platform_, job.targetRoot,
                                   plan.manifest ? &plan.manifest->entries : nullptr);
  }
  // A listing whose every file is a pair of the selection only repeats it: the selection takes
  // its paths over. The staging reads what it does not stage of any other listing.
  const std::size_t listed = listing.files.size();
  plan.selection =
      SelectPairs(platform_, job, plan.updateAllowed, listing.files, {plan.Listed(), &plan.record});
  const Selection& selected = plan.selection;
  if (plan.staged && listed != selected.pairs.size() + selected.unchanged.size()) {
    plan.files = std::move(listing.files);
  }
  return true;
}

// A copy the version gate refused aligns nothing, and so remembers nothing either; but a tree of
// another name is a mismatch all the same, as a source that does not match its manifest. False
// on a mismatch; plan.refused when the guard refuses an older tree or a replay.
bool Aligner::JudgeSignedTree(const AlignmentJob& job, const SignedTree& tree, bool dryRun,
                              Plan& plan) {
  const AlignmentOptions& options = job.options;
  plan.statePath = options.rollbackStateFile ? options.rollbackStateFile() : "";
  // Judged here, written only once the tree is checked: a tree that turns out damaged must not
  // leave the state saying it was aligned.
  const RollbackJudgement judgement =
      GuardAgainstRollback(platform_, plan.statePath, job.targetRoot, tree, false);
  if (!dryRun && plan.updateAllowed) plan.signedTree = tree;
  if (judgement.decision == RollbackDecision::kMismatch) {
    return Mismatch(options, {judgement.reason});
  }
  if (judgement.decision == RollbackDecision::kRefuse && plan.updateAllowed) {
    log_.Write("%s", judgement.reason.c_str());
    progress_.ShowDiagnostic(judgement.reason);
    plan.refused = true;
  }
  return true;
}

// Writes the signed tree the gate accepted into the rollback state, judged again against the
// state as it is now (another target's run may have written it meanwhile), before the first file
// takes its place. False when it is refused or another tree's now (said, and lateMismatch).
bool Aligner::RememberSignedTree(const AlignmentJob& job, Plan& plan) {
  if (!plan.signedTree) return true;
  const RollbackJudgement judgement =
      GuardAgainstRollback(platform_, plan.statePath, job.targetRoot, *plan.signedTree, true);
  if (judgement.decision == RollbackDecision::kMismatch) {
    plan.lateMismatch = true;
    return Mismatch(job.options, {judgement.reason});
  }
  if (judgement.decision == RollbackDecision::kRefuse) {
    log_.Write("%s", judgement.reason.c_str());
    progress_.ShowDiagnostic(judgement.reason);
    return false;
  }
  return true;
}

// Another run into the same target ends first, and what a run cut short during its renames left
// is finished before anything else looks at the target: the journal's failures, counted. The
// lock's file is made by the first run that writes there (create), or to finish a journal.
std::size_t Aligner::LockAndFinishJournal(AlignmentJob& job, File* lock, bool create) {
  FileInfo info;
  // A run that will write makes a missing target before it takes the lock, so that runs started
  // at once into a new target take turns from their first file on.
  if (create && !job.targetRoot.empty() &&
      platform_.Stat(job.targetRoot, false, &info) == platform_.errors().notFound) {
    if (ErrorCode error = PathName::MakeDirectoryTree(platform_, job.targetRoot)) {
      throw CorvataException("Cannot make " + job.targetRoot + ": " +
                             platform_.DescribeError(error));
    }
    job.targetMade = true;
  }
  if (lock->isOpen() || job.targetRoot.empty() ||
      platform_.Stat(job.targetRoot, true, &info) != 0 || info.type != FileType::kDirectory) {
    return 0;
  }
  create = create || platform_.Exists(JoinPath(job.targetRoot, kJournalFileName));
  if (ErrorCode error =
          LockTargetDirectory(platform_, log_, progress_, job.targetRoot, create, lock)) {
    throw CorvataException("Cannot lock " + job.targetRoot + ": " + platform_.DescribeError(error));
  }
  if (!lock->isOpen()) return 0;  // no lock yet, so no journal of a run cut short
  bool found = false;
  const std::size_t failed = FinishJournal(platform_, log_, job.targetRoot, &found).failed;
  RemoveStaleTemporaryFilesBelow(platform_, job.targetRoot);
  return failed;
}

// The steps that may throw, after which the run ends.
AlignmentOutcome Aligner::Align(AlignmentJob& job) {
  CheckLinksToTarget(platform_, job.targetRoot);
  const bool leavesOut = job.options.onlyChanged && job.copy();
  if (leavesOut) job.summary->unchanged = 0;
  std::size_t journalFailed = LockAndFinishJournal(job, job.targetLock, false);
  Plan plan;
  if (!Prepare(job, false, plan)) return AlignmentOutcome::kFingerprintMismatch;
  if (plan.refused) return AlignmentOutcome::kOk;
  // A run with nothing to place makes no target and takes no lock.
  const bool places = !plan.selection.pairs.empty() || !plan.selection.unchanged.empty();
  if ((plan.updateAllowed || !job.copy()) && places) {
    journalFailed += LockAndFinishJournal(job, job.targetLock, true);
  }
  // A source directory that could not be read is said as a file not aligned, and counted so.
  job.summary->notAligned += plan.unreadable;
  if (leavesOut) job.summary->unchanged = plan.selection.unchanged.size();
  if (plan.staged) return AlignStaged(job, plan, journalFailed != 0);
  // The tree was checked whole already: it is remembered, and what will be placed said, now.
  if (!RememberSignedTree(job, plan)) {
    return plan.lateMismatch ? AlignmentOutcome::kFingerprintMismatch : AlignmentOutcome::kOk;
  }
  LogSelection(log_, plan.selection);
  TransferResult transferred;
  if (!plan.selection.pairs.empty()) transferred = RunTransfer(job, plan, plan.selection.pairs);
  // A file that is not what the manifest lists was not placed (or was moved all the same): the
  // target does not hold the checked tree, as when the sum below does not add up.
  if (transferred.differing != 0) throw CorvataException(kSourceChanged);
  // A file that was not aligned is already a failure: the sum below would say nothing more.
  if (transferred.notAligned != 0 || plan.unreadable != 0 || journalFailed != 0) {
    return AlignmentOutcome::kNotAligned;
  }
  if (!plan.Checked()) return AlignmentOutcome::kOk;
  return CheckTarget(job, plan, transferred.placedFingerprint);
}

TransferResult Aligner::RunTransfer(const AlignmentJob& job, const Plan& plan,
                                    const AlignedList& list) {
  std::unique_ptr<CopyRunner> runner;
  if (job.copy()) {
    runner = runners_(platform_, job.options.pauseBeforeEachFile, plan.manifest.has_value());
  }
  return Transfer(platform_, log_, progress_, job, runner.get(), plan.ForTransfer()).Run(list);
}

// A copy from a source the gate read only the top files of: the tree is compared as it is
// staged, and put in place only when it matches. failedBefore: something failed before the
// staging (a journal that could not be finished), which makes the run fail too.
AlignmentOutcome Aligner::AlignStaged(const AlignmentJob& job, Plan& plan, bool failedBefore) {
  // A copy the version gate refused reads nothing more of the source.
  if (!plan.updateAllowed) {
    return failedBefore ? AlignmentOutcome::kNotAligned : AlignmentOutcome::kOk;
  }
  // What -changed left out is compared on the target; what differs is staged with the rest, and
  // what is alike is already the tree check's.
  std::optional<TreeCheck> tree(std::in_place, job.sourceRoot(), plan.verifiedFingerprint,
                                plan.Listed());
  LeftOut left = LeftOutThatDiffer(
      platform_, job, plan.selection.unchanged,
      {nullptr, plan.Listed(), false, &plan.record, &plan.selection.unchangedKnown, &*tree});
  if (job.summary->unchanged) *job.summary->unchanged -= left.differ.size();
  // The selection's list puts the fingerprint file last already: with nothing to add it is
  // staged as it is, not copied.
  AlignedList joined;
  if (!left.differ.empty()) joined = StagedList(job, plan.selection.pairs, left.differ);
  const AlignedList& list = left.differ.empty() ? plan.selection.pairs : joined;
  KeepOnlyWhatIsStaged(list, &plan.kept);
  PlacedFiles placed(list, plan.Listed(), job.sourceRoot(), job.targetRoot);
  StagedCheck check{plan.verifiedFingerprint,
                    plan.Listed(),
                    plan.manifestHash,
                    plan.files.empty() ? nullptr : &plan.files,
                    &*tree,
                    &plan.kept,
                    &plan.selection,
                    [&] { return RememberSignedTree(job, plan); },
                    [&](std::size_t index, std::uint32_t crc) { placed.Add(index, crc); }};
  const std::unique_ptr<CopyRunner> runner =
      runners_(platform_, job.options.pauseBeforeEachFile, plan.manifest.has_value());
  const StagingResult result = StagedRun(platform_, log_, progress_, job, *runner, check).Run(list);
  // The listing and the tree's check served the staging alone: the record of what was placed is
  // made without them.
  plan.files = PathList();
  tree.reset();
  if (result.outcome == StagingResult::Outcome::kMismatch) {
    Mismatch(job.options, result.reasons);
    return AlignmentOutcome::kFingerprintMismatch;
  }
  if (result.outcome == StagingResult::Outcome::kRefused) {
    if (plan.lateMismatch) return AlignmentOutcome::kFingerprintMismatch;
    return failedBefore ? AlignmentOutcome::kNotAligned : AlignmentOutcome::kOk;
  }
  if (result.outcome == StagingResult::Outcome::kFull || result.notAligned != 0 ||
      result.journalLeft || plan.unreadable != 0 || failedBefore) {
    return AlignmentOutcome::kNotAligned;
  }
  CheckTopFiles(job, plan);
  // The record takes its paths from the manifest: the lists, which served the staging and the
  // check of the top files, are let go before the files placed are stat'ed.
  joined = AlignedList();
  left.differ = AlignedList();
  plan.selection = Selection();
  RecordPlaced(job, plan, left.standing, placed);
  return AlignmentOutcome::kOk;
}

// Once every file of the run is in place and checked, the record of the target keeps what was
// placed now (as each stands now, which no one else has touched yet) and each target -changed
// found alike (as it stood when compared); entries of paths no longer in the tree go. A record
// that cannot be written is said in the log only: the next -changed run reads those targets.
void Aligner::RecordPlaced(const AlignmentJob& job, const Plan& plan, const StandingFiles& standing,
                           PlacedFiles& placed) {
  if (job.targetRoot.empty()) return;
  placed.StatEach(platform_);
  placed.Sort();
  if (ErrorCode error =
          WriteMergedRecord(platform_, job.targetRoot, plan.record, standing, placed)) {
    log_.Write("The record of the files placed, %s, could not be written: error code %d.",
               JoinPath(job.targetRoot, kPlacedRecordName).c_str(), error);
  }
}

// The target must now hold the fingerprinted tree, or the tree the manifest lists. Each target
// -changed left out is compared with its own source file as checked, or with its manifest
// entry; those that differ (a target edited in place with its size and time kept) are copied
// after all. Then the placed files and the others left out must add up to the verified
// fingerprint.
AlignmentOutcome Aligner::CheckTarget(const AlignmentJob& job, const Plan& plan,
                                      std::uint32_t placed) {
  const LeftOut left = LeftOutThatDiffer(platform_, job, plan.selection.unchanged,
                                         {plan.CheckedCrcs(), plan.Listed(), true});
  std::uint32_t sum = placed ^ left.same;
  if (!left.differ.empty()) {
    if (job.summary->unchanged) *job.summary->unchanged -= left.differ.size();
    const TransferResult again = RunTransfer(job, plan, left.differ);
    if (again.differing != 0) throw CorvataException(kSourceChanged);
    if (again.notAligned != 0) return AlignmentOutcome::kNotAligned;
    sum ^= again.placedFingerprint;
  }
  if (plan.verifiedFingerprint && sum != *plan.verifiedFingerprint) {
    throw CorvataException(kSourceChanged);
  }
  CheckTopFiles(job, plan);
  return AlignmentOutcome::kOk;
}

// The target's copies of the top files the check read (the fingerprint file, the manifest, its
// signature) must hold what it read; throws when one does not.
void Aligner::CheckTopFiles(const AlignmentJob& job, const Plan& plan) {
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
  const std::string mismatch = PlacedTopFileMismatch(job.sourceRoot(), checked, plan.selection);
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

std::string PendingJournalText(const std::string& targetRoot) {
  return "A run cut short left its journal in " + targetRoot + "; the next run finishes it first.";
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
  // "of 1 file": every other count keeps "files", which the scripts that read the line match.
  std::snprintf(text, sizeof text,
                "Aligned %zu of %zu %s, %zu not aligned%s, in %" PRId64 ".%" PRId64 " s.",
                summary.aligned, summary.selected, summary.selected == 1 ? "file" : "files",
                summary.notAligned, unchanged, tenths / 10, tenths % 10);
  return text;
}

std::string DryRunLine(const AlignedPair& pair, TransferMode mode) {
  return std::string(mode == TransferMode::kMove ? "move " : "copy ") +
         PrintableText(pair.sourcePath) + " -> " + PrintableText(pair.targetPath);
}

}  // namespace corvata
