#include "app/working_modes.h"

#include "align/alignment_job.h"
#include "align/alignment_run.h"
#include "app/log_location.h"
#include "fingerprint/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "ui/progress_dialog.h"
#include "ui/progress_host.h"

namespace corvata {
namespace {

AlignmentResult Fail(FrontEnd& frontEnd, const std::string& text) {
  frontEnd.ShowMessage(text, MessageIcon::kError);
  return {AlignmentOutcome::kAborted, text, {}};
}

AlignmentResult FingerprintMode(Platform& platform, FrontEnd& frontEnd, const std::string& source,
                                const std::string& target, bool dryRun) {
  if (dryRun) {
    frontEnd.ShowMessage("write " + FingerprintFilePath(target), MessageIcon::kInformation);
    return {};
  }
  if (ErrorCode error = WriteFingerprintFile(platform, source, target)) {
    return Fail(frontEnd, "Cannot write " + FingerprintFilePath(target) + ": " +
                              platform.DescribeError(error));
  }
  return {};
}

AlignmentResult AlignmentMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                              LogFile& log, const std::string& source, const std::string& target) {
  const bool dryRun = options.IsGiven("dryrun");
  ProgressHost* host = frontEnd.progressHost();
  if (host == nullptr && !dryRun) {
    return Fail(frontEnd, "This user interface cannot show the progress window.");
  }
  AlignmentJob job;
  job.checkFingerprint = true;
  // A dry run leaves the last run's log as it is.
  if (options.IsGiven("log") && !dryRun) log.Open(platform, LogLocation(platform), kLogLineEnd);
  job.sourceDir = source;
  job.targetDir = target;
  job.CheckVersions(platform);
  if (options.IsGiven("move")) job.transferMode = TransferMode::kMove;
  // A move empties the source: there is nothing to compare a second time.
  job.onlyChanged = options.IsGiven("changed") && job.transferMode != TransferMode::kMove;
  const bool noMessages = options.IsGiven("nomsg");

  AlignedList alignedList;
  if (dryRun) return DryRunAlignment(platform, log, frontEnd, job, alignedList, noMessages);

  // Stays aborted when the window never ran the work (it could not be opened).
  AlignmentResult result{AlignmentOutcome::kAborted, {}, {}};
  ProgressDialog dialog([&](AlignmentProgress& progress) {
    result = RunAlignment(platform, log, progress, job, alignedList, noMessages);
  });
  dialog.DoModal(*host);
  log.Close();
  return result;
}

}  // namespace

AlignmentResult RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                               LogFile& log) {
  const std::string source = options.Lookup("source");
  const std::string target = options.Lookup("target");
  // An empty directory text would mean the file-system root to the steps that use it.
  if (source.empty() || target.empty()) return Fail(frontEnd, kEmptyDirectory);
  // The run catches what happens inside the window; this catches what happens around it (the
  // fingerprint mode, the version gate), so that no failure ends the program with a crash.
  try {
    if (options.IsGiven("getfingerprint")) {
      return FingerprintMode(platform, frontEnd, source, target, options.IsGiven("dryrun"));
    }
    return AlignmentMode(platform, frontEnd, options, log, source, target);
  } catch (...) {
    return Fail(frontEnd, CurrentExceptionMessage());
  }
}

}  // namespace corvata
