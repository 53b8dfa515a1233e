#include "align/alignment_run.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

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
std::uint32_t TargetsFingerprint(Platform& platform, const AlignmentJob& job,
                                 const AlignedList& pairs) {
  const std::string sourceRoot = FullPathName(platform, job.sourceDir);
  std::vector<std::string> targets;
  for (const AlignedPair& pair : pairs) {
    std::optional<std::string> below = PathBelow(sourceRoot, pair.sourcePath);
    if (below && CountsInFingerprint(*below)) targets.push_back(pair.targetPath);
  }
  return XorOfFileCrcs(platform, targets, FingerprintThreads(platform, targets.size()));
}

// False when the source's own fingerprint file was aligned and its copy in the target does not
// hold the fingerprint that was verified.
bool PlacedFingerprintFileMatches(Platform& platform, const AlignmentJob& job,
                                  const AlignedList& aligned, const AlignedList& unchanged) {
  const std::string sourceFile = FingerprintFilePath(FullPathName(platform, job.sourceDir));
  for (const AlignedList* pairs : {&aligned, &unchanged}) {
    for (const AlignedPair& pair : *pairs) {
      if (pair.sourcePath != sourceFile) continue;
      FirstLine line = ReadFirstLine(platform, pair.targetPath);
      return line.openError == 0 && line.readError == 0 &&
             ParseFingerprintNumber(line.text) == *job.verifiedFingerprint;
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

// The steps before the transfer, which may throw. False when the source does not match its
// fingerprint (the user has been told); otherwise alignedList holds the selection, unchanged
// the files that -changed left out, and *unreadable the number of source directories that could
// not be read (each logged).
bool VerifyAndSelect(Platform& platform, Log& log, AlignmentProgress& progress, AlignmentJob& job,
                     AlignedList& alignedList, AlignedList& unchanged, std::size_t* unreadable,
                     bool noMessages) {
  // A copy from nowhere would end as a success with nothing done: a mistyped path in a job must
  // not read as an aligned target. A move empties and removes its source, so the next run of the
  // same move finds none, and that is no failure.
  if (job.transferMode == TransferMode::kCopy) {
    FileInfo info;
    const ErrorCode error = platform.Stat(job.sourceDir, true, &info);
    if (error == platform.errors().notFound || error == platform.errors().notDirectory) {
      throw CorvataException("Source directory " + job.sourceDir + " not found.");
    }
  }
  if (!job.VerifyFingerprint(platform, log)) {
    log.Write("%s", kDataCorrupted);
    if (!noMessages) progress.ShowMessage(kDataCorrupted, MessageIcon::kError);
    return false;
  }
  *unreadable = job.ListSourceFiles(platform, log, progress);
  job.BuildAlignedList(platform, log, alignedList, &unchanged);
  return true;
}

// The steps that may throw.
AlignmentOutcome VerifyAndTransfer(Platform& platform, Log& log, AlignmentProgress& progress,
                                   AlignmentJob& job, AlignedList& alignedList, bool noMessages) {
  AlignedList unchanged;
  std::size_t unreadable = 0;
  if (!VerifyAndSelect(platform, log, progress, job, alignedList, unchanged, &unreadable,
                       noMessages)) {
    return AlignmentOutcome::kFingerprintMismatch;
  }
  TransferResult transferred;
  if (!alignedList.empty()) transferred = job.TransferFiles(platform, log, progress, alignedList);
  // A file that was not aligned is already a failure: the sum below would say nothing more.
  if (transferred.notAligned != 0 || unreadable != 0) return AlignmentOutcome::kNotAligned;
  if (!job.verifiedFingerprint) return AlignmentOutcome::kOk;

  std::uint32_t sum = transferred.placedFingerprint ^ TargetsFingerprint(platform, job, unchanged);
  if (sum != *job.verifiedFingerprint && !unchanged.empty()) {
    TransferResult again = job.TransferFiles(platform, log, progress, unchanged);
    if (again.notAligned != 0) return AlignmentOutcome::kNotAligned;
    sum = transferred.placedFingerprint ^ again.placedFingerprint;
  }
  if (sum != *job.verifiedFingerprint) throw CorvataException(kSourceChanged);
  // The fingerprint file itself counts in no fingerprint; the copy of it must still be the one
  // that was checked, or the target, used as a source in turn, would not match its own.
  if (!PlacedFingerprintFileMatches(platform, job, alignedList, unchanged)) {
    throw CorvataException(kSourceChanged);
  }
  return AlignmentOutcome::kOk;
}

AlignmentResult Aborted(Log& log, AlignmentProgress& progress) {
  AlignmentResult aborted{AlignmentOutcome::kAborted, CurrentExceptionMessage(), {}};
  progress.WorkAborted();
  const std::string text = AlignErrorText(aborted.abortMessage);
  log.Write("%s", text.c_str());
  progress.ShowDiagnostic(text);
  return aborted;
}

}  // namespace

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

AlignmentResult RunAlignment(Platform& platform, Log& log, AlignmentProgress& progress,
                             AlignmentJob& job, AlignedList& alignedList, bool noMessages) {
  const std::int64_t startMs = platform.MonotonicMillis();
  CountingProgress counting(progress);
  AlignmentResult result;
  try {
    result.outcome = VerifyAndTransfer(platform, log, counting, job, alignedList, noMessages);
  } catch (...) {
    result = Aborted(log, progress);
  }
  result.summary = counting.summary;
  result.summary.elapsedMs = platform.MonotonicMillis() - startMs;
  log.Write("%s", SummaryText(result.summary).c_str());
  progress.WorkEnded(result.summary);
  return result;
}

AlignmentResult DryRunAlignment(Platform& platform, Log& log, AlignmentProgress& progress,
                                AlignmentJob& job, AlignedList& alignedList, bool noMessages) {
  try {
    AlignedList unchanged;
    std::size_t unreadable = 0;
    if (!VerifyAndSelect(platform, log, progress, job, alignedList, unchanged, &unreadable,
                         noMessages)) {
      return {AlignmentOutcome::kFingerprintMismatch, {}, {}};
    }
    for (const AlignedPair& pair : alignedList) {
      progress.ShowMessage(DryRunLine(pair, job.transferMode), MessageIcon::kInformation);
    }
    return {};
  } catch (...) {
    return Aborted(log, progress);
  }
}

}  // namespace corvata
