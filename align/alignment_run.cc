#include "align/alignment_run.h"

#include <utility>
#include <vector>

#include "fingerprint/corvata_exception.h"
#include "fs/list_files.h"

namespace corvata {
namespace {

// The steps that may throw.
AlignmentOutcome VerifyAndTransfer(Platform& platform, Log& log, AlignmentProgress& progress,
                                   AlignmentJob& job, AlignedList& alignedList, bool noMessages) {
  if (!job.VerifyFingerprint(platform, log)) {
    if (!noMessages) progress.ShowMessage(kDataCorrupted, MessageIcon::kError);
    return AlignmentOutcome::kFingerprintMismatch;
  }
  std::vector<std::string> files;
  ListFiles(platform, job.sourceDir, files, true);
  job.sourceFiles = std::move(files);
  job.BuildAlignedList(platform, log, alignedList);
  if (alignedList.empty()) return AlignmentOutcome::kOk;
  TransferResult transferred = job.TransferFiles(platform, log, progress, alignedList);
  return transferred.notAligned != 0 ? AlignmentOutcome::kNotAligned : AlignmentOutcome::kOk;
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
