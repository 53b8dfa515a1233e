#include "align/aligner.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "align/fingerprint_gate.h"
#include "align/transfer.h"
#include "align/version_gate.h"
#include "base/corvata_exception.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

// The part of the fingerprint that the targets of pairs hold, for the pairs whose source counts in
// it; read on the fingerprint's threads. A target that cannot be read counts as empty: the sum
// then differs, and the pair is copied after all.
std::uint32_t TargetsFingerprint(Platform& platform, const std::string& sourceDir,
                                 const AlignedList& pairs) {
  const std::string sourceRoot = FullPathName(platform, sourceDir);
  std::vector<std::string> targets;
  for (const AlignedPair& pair : pairs) {
    std::optional<std::string> below = PathBelow(sourceRoot, pair.sourcePath);
    if (below && CountsInFingerprint(*below)) targets.push_back(pair.targetPath);
  }
  return XorOfFileCrcs(platform, targets, FingerprintThreads(platform, targets.size()));
}

// False when the source's own fingerprint file was aligned and its copy in the target does not
// hold the fingerprint that was verified.
bool PlacedFingerprintFileMatches(Platform& platform, const std::string& sourceDir,
                                  std::uint32_t verified, const Selection& selection) {
  const std::string sourceFile = FingerprintFilePath(FullPathName(platform, sourceDir));
  for (const AlignedList* pairs : {&selection.pairs, &selection.unchanged}) {
    for (const AlignedPair& pair : *pairs) {
      if (pair.sourcePath != sourceFile) continue;
      FirstLine line = ReadFirstLine(platform, pair.targetPath);
      return line.openError == 0 && line.readError == 0 &&
             ParseFingerprintNumber(line.text) == verified;
    }
  }
  return true;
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
  Selection selection;
  std::size_t unreadable = 0;  // source directories that could not be read, each logged
};

Aligner::Aligner(Platform& platform, Log& log, AlignmentProgress& progress)
    : platform_(platform), log_(log), progress_(progress) {}

AlignmentResult Aligner::Run(const AlignmentOptions& options) {
  const std::int64_t startMs = platform_.MonotonicMillis();
  CountingProgress counting(progress_);
  AlignmentResult result;
  try {
    result.outcome = Aligner(platform_, log_, counting).Align(options);
  } catch (...) {
    result = Aborted();
  }
  result.summary = counting.summary;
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
    return {};
  } catch (...) {
    return Aborted();
  }
}

// The steps before the transfer, which may throw. False when the source does not match its
// fingerprint (the user has been told).
bool Aligner::Prepare(const AlignmentOptions& options, Plan& plan) {
  const bool updateAllowed = UpdateAllowed(platform_, log_, options.sourceDir, options.targetDir);
  // A copy from nowhere would end as a success with nothing done: a mistyped path in a job must
  // not read as an aligned target. A move empties and removes its source, so the next run of the
  // same move finds none, and that is no failure.
  // A source that is a file is a mistyped path too, in either mode, and no file of its own.
  FileInfo info;
  const ErrorCode error = platform_.Stat(options.sourceDir, true, &info);
  if (options.transferMode == TransferMode::kCopy &&
      (error == platform_.errors().notFound || error == platform_.errors().notDirectory)) {
    throw CorvataException("Source directory " + options.sourceDir + " not found.");
  }
  if (error == 0 && info.type != FileType::kDirectory) {
    throw CorvataException("Source directory " + options.sourceDir + " is not a directory.");
  }
  const FingerprintGate gate =
      CheckSourceFingerprint(platform_, log_, options.sourceDir, options.checkFingerprint);
  if (!gate.passes) {
    log_.Write("%s", kDataCorrupted);
    if (!options.noMessages) progress_.ShowMessage(kDataCorrupted, MessageIcon::kError);
    return false;
  }
  plan.verifiedFingerprint = gate.verified;
  SourceListing listing = ListSourceFiles(platform_, log_, progress_, options, updateAllowed);
  plan.unreadable = listing.unreadable;
  plan.selection = SelectPairs(platform_, log_, options, updateAllowed, listing.files);
  return true;
}

// The steps that may throw, after which the run ends.
AlignmentOutcome Aligner::Align(const AlignmentOptions& options) {
  Plan plan;
  if (!Prepare(options, plan)) return AlignmentOutcome::kFingerprintMismatch;
  TransferResult transferred;
  if (!plan.selection.pairs.empty()) {
    transferred = Transfer(platform_, log_, progress_, options, plan.verifiedFingerprint)
                      .Run(plan.selection.pairs);
  }
  // A file that was not aligned is already a failure: the sum below would say nothing more.
  if (transferred.notAligned != 0 || plan.unreadable != 0) return AlignmentOutcome::kNotAligned;
  if (!plan.verifiedFingerprint) return AlignmentOutcome::kOk;
  return CheckTarget(options, plan, transferred.placedFingerprint);
}

// The target must now hold the fingerprinted tree: the placed files and the ones -changed left
// out must add up to the verified fingerprint. If they do not, the ones left out are copied
// after all (a target edited in place with its size and time kept) and the sum taken again.
AlignmentOutcome Aligner::CheckTarget(const AlignmentOptions& options, const Plan& plan,
                                      std::uint32_t placed) {
  const std::uint32_t verified = *plan.verifiedFingerprint;
  const AlignedList& unchanged = plan.selection.unchanged;
  std::uint32_t sum = placed ^ TargetsFingerprint(platform_, options.sourceDir, unchanged);
  if (sum != verified && !unchanged.empty()) {
    TransferResult again =
        Transfer(platform_, log_, progress_, options, verified).Run(unchanged);
    if (again.notAligned != 0) return AlignmentOutcome::kNotAligned;
    sum = placed ^ again.placedFingerprint;
  }
  if (sum != verified) throw CorvataException(kSourceChanged);
  // The fingerprint file itself counts in no fingerprint; the copy of it must still be the one
  // that was checked, or the target, used as a source in turn, would not match its own.
  if (!PlacedFingerprintFileMatches(platform_, options.sourceDir, verified, plan.selection)) {
    throw CorvataException(kSourceChanged);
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
  char text[160];
  std::snprintf(text, sizeof text,
                "Aligned %zu of %zu files, %zu not aligned, in %" PRId64 ".%" PRId64 " s.",
                summary.aligned, summary.selected, summary.notAligned, tenths / 10, tenths % 10);
  return text;
}

std::string DryRunLine(const AlignedPair& pair, TransferMode mode) {
  return std::string(mode == TransferMode::kMove ? "move " : "copy ") + pair.sourcePath + " -> " +
         pair.targetPath;
}

}  // namespace corvata
