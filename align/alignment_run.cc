#include "align/alignment_run.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fingerprint/corvata_exception.h"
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
  return XorOfFileCrcs(platform, targets, FingerprintThreads(targets.size()));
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

// The steps that may throw.
AlignmentOutcome VerifyAndTransfer(Platform& platform, Log& log, AlignmentProgress& progress,
                                   AlignmentJob& job, AlignedList& alignedList, bool noMessages) {
  if (!job.VerifyFingerprint(platform, log)) {
    if (!noMessages) progress.ShowMessage(kDataCorrupted, MessageIcon::kError);
    return AlignmentOutcome::kFingerprintMismatch;
  }
  const std::size_t unreadable = job.ListSourceFiles(platform, log);
  AlignedList unchanged;
  job.BuildAlignedList(platform, log, alignedList, &unchanged);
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

}  // namespace

std::string AlignErrorText(const std::string& message) {
  return message.empty() ? std::string(kAlignError) : std::string(kAlignError) + " " + message;
}

AlignmentResult RunAlignment(Platform& platform, Log& log, AlignmentProgress& progress,
                             AlignmentJob& job, AlignedList& alignedList, bool noMessages) {
  try {
    return {VerifyAndTransfer(platform, log, progress, job, alignedList, noMessages), {}};
  } catch (...) {
    AlignmentResult aborted{AlignmentOutcome::kAborted, CurrentExceptionMessage()};
    const std::string text = AlignErrorText(aborted.abortMessage);
    log.Write("%s", text.c_str());
    progress.ShowDiagnostic(text);
    return aborted;
  }
}

}  // namespace corvata
