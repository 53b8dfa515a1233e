#include "align/aligner.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "align/fingerprint_gate.h"
#include "align/transfer.h"
#include "align/version_gate.h"
#include "base/corvata_exception.h"
#include "base/printable_text.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

// The pairs -changed left out whose target does not hold what its own source held when the
// check read it (checked), read on the fingerprint's threads; a target that cannot be read, or
// whose source the check did not read, differs. Pairs whose source counts in no fingerprint are
// not asked. *same receives the exclusive-or of the CRCs of the other targets that were read.
AlignedList LeftOutThatDiffer(Platform& platform, const std::string& sourceDir,
                              const AlignedList& unchanged, const FileCrcMap& checked,
                              std::uint32_t* same) {
  const std::string sourceRoot = FullPathName(platform, sourceDir);
  std::vector<const AlignedPair*> asked;
  std::vector<std::string> targets;
  for (const AlignedPair& pair : unchanged) {
    std::optional<std::string> below = PathBelow(sourceRoot, pair.sourcePath);
    if (!below || !CountsInFingerprint(*below)) continue;
    asked.push_back(&pair);
    targets.push_back(pair.targetPath);
  }
  std::vector<ErrorCode> errors;
  const std::vector<std::uint32_t> crcs = CrcOfEachFile(
      platform, targets, FingerprintThreads(platform, targets.size()), &errors);
  AlignedList differ;
  *same = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    auto source = checked.find(asked[i]->sourcePath);
    if (errors[i] == 0 && source != checked.end() && source->second == crcs[i]) {
      *same ^= crcs[i];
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

// Null when the source's own fingerprint file was not aligned or its copy in the target holds
// the fingerprint that was verified; else why not: the source's file changed, or, while it still
// holds the verified number, the target's.
const char* PlacedFingerprintFileMismatch(Platform& platform, const std::string& sourceDir,
                                          std::uint32_t verified, const Selection& selection) {
  const std::string sourceFile = FingerprintFilePath(FullPathName(platform, sourceDir));
  for (const AlignedList* pairs : {&selection.pairs, &selection.unchanged}) {
    for (const AlignedPair& pair : *pairs) {
      if (pair.sourcePath != sourceFile) continue;
      if (HoldsFingerprint(platform, pair.targetPath, verified)) return nullptr;
      return HoldsFingerprint(platform, sourceFile, verified) ? kTargetFingerprintChanged
                                                              : kSourceChanged;
    }
  }
  return nullptr;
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
  FileCrcMap checkedCrcs;  // with verifiedFingerprint: each source file's CRC, as checked
  Selection selection;
  std::size_t unreadable = 0;  // source directories that could not be read, each logged
};

Aligner::Aligner(Platform& platform, Log& log, AlignmentProgress& progress)
    : platform_(platform), log_(log), progress_(progress) {}

AlignmentResult Aligner::Run(const AlignmentOptions& options) {
  const std::int64_t startMs = platform_.MonotonicMillis();
  CountingProgress counting(progress_);
  AlignmentResult result;
  std::optional<std::size_t> unchanged;
  try {
    result.outcome = Aligner(platform_, log_, counting).Align(options, unchanged);
  } catch (...) {
    result = Aborted();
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
    if (!Prepare(options, plan)) return {AlignmentOutcome::kFingerprintMismatch, {}, {}};
    for (const AlignedPair& pair : plan.selection.pairs) {
      progress_.ShowMessage(DryRunLine(pair, options.transferMode), MessageIcon::kInformation);
    }
    // The real run copies these after the others, once it has found that they differ.
    if (plan.verifiedFingerprint) {
      std::uint32_t same = 0;
      for (const AlignedPair& pair : LeftOutThatDiffer(platform_, options.sourceDir,
                                                       plan.selection.unchanged, plan.checkedCrcs,
                                                       &same)) {
        progress_.ShowMessage(DryRunLine(pair, options.transferMode), MessageIcon::kInformation);
      }
    }
    return {};
  } catch (...) {
    return Aborted();
  }
}

// The steps before the transfer, which may throw. False when the source does not match its
// fingerprint (the user has been told).
bool Aligner::Prepare(const AlignmentOptions& options, Plan& plan) {
  // A move ignores the version files: it is not asked, and nothing is said of them.
  const bool copy = options.transferMode == TransferMode::kCopy;
  const std::string refusal =
      copy ? UpdateRefusal(platform_, options.sourceDir, options.targetDir) : std::string();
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
  FingerprintGate gate = CheckSourceFingerprint(platform_, log_, options.sourceDir,
                                                options.checkFingerprint, options.trust);
  if (!gate.passes) {
    // What differs from the manifest is said whatever -nomsg asks: it is no message box.
    for (const std::string& reason : gate.reasons) {
      log_.Write("%s", reason.c_str());
      progress_.ShowDiagnostic(reason);
    }
    log_.Write("%s", kDataCorrupted);
    if (!options.noMessages) progress_.ShowMessage(kDataCorrupted, MessageIcon::kError);
    return false;
  }
  plan.verifiedFingerprint = gate.verified;
  plan.checkedCrcs = std::move(gate.checkedCrcs);
  SourceListing listing = ListSourceFiles(platform_, log_, progress_, options, updateAllowed);
  plan.unreadable = listing.unreadable;
  plan.selection = SelectPairs(platform_, log_, options, updateAllowed, listing.files);
  return true;
}

// The steps that may throw, after which the run ends. With -changed in a copy, *unchanged
// counts the pairs left out that were not copied after all.
AlignmentOutcome Aligner::Align(const AlignmentOptions& options,
                                std::optional<std::size_t>& unchanged) {
  const bool leavesOut = options.onlyChanged && options.transferMode == TransferMode::kCopy;
  if (leavesOut) unchanged = 0;
  Plan plan;
  if (!Prepare(options, plan)) return AlignmentOutcome::kFingerprintMismatch;
  if (leavesOut) unchanged = plan.selection.unchanged.size();
  TransferResult transferred;
  if (!plan.selection.pairs.empty()) {
    transferred = Transfer(platform_, log_, progress_, options, plan.verifiedFingerprint,
                           &plan.checkedCrcs)
                      .Run(plan.selection.pairs);
  }
  // A file that was not aligned is already a failure: the sum below would say nothing more.
  if (transferred.notAligned != 0 || plan.unreadable != 0) return AlignmentOutcome::kNotAligned;
  if (!plan.verifiedFingerprint) return AlignmentOutcome::kOk;
  return CheckTarget(options, plan, transferred.placedFingerprint, unchanged);
}

// The target must now hold the fingerprinted tree. Each target -changed left out is compared
// with its own source file as checked; those that differ (a target edited in place with its
// size and time kept) are copied after all. Then the placed files and the others left out must
// add up to the verified fingerprint.
AlignmentOutcome Aligner::CheckTarget(const AlignmentOptions& options, const Plan& plan,
                                      std::uint32_t placed,
                                      std::optional<std::size_t>& unchanged) {
  const std::uint32_t verified = *plan.verifiedFingerprint;
  std::uint32_t same = 0;
  const AlignedList differ = LeftOutThatDiffer(platform_, options.sourceDir,
                                               plan.selection.unchanged, plan.checkedCrcs, &same);
  std::uint32_t sum = placed ^ same;
  if (!differ.empty()) {
    if (unchanged) *unchanged -= differ.size();
    TransferResult again =
        Transfer(platform_, log_, progress_, options, verified, &plan.checkedCrcs).Run(differ);
    if (again.notAligned != 0) return AlignmentOutcome::kNotAligned;
    sum ^= again.placedFingerprint;
  }
  if (sum != verified) throw CorvataException(kSourceChanged);
  // The fingerprint file itself counts in no fingerprint; the copy of it must still be the one
  // that was checked, or the target, used as a source in turn, would not match its own.
  if (const char* mismatch =
          PlacedFingerprintFileMismatch(platform_, options.sourceDir, verified, plan.selection)) {
    throw CorvataException(mismatch);
  }
  return AlignmentOutcome::kOk;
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
