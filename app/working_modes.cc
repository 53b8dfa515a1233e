#include "app/working_modes.h"

#include "align/aligner.h"
#include "align/alignment_options.h"
#include "align/version_gate.h"
#include "app/log_location.h"
#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_text.h"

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
    frontEnd.ShowMessage("write " + ManifestFilePath(target), MessageIcon::kInformation);
    return {};
  }
  std::string failed;
  if (ErrorCode error = WriteFingerprintAndManifest(platform, source, target,
                                                    TreeVersion(platform, source), &failed)) {
    return Fail(frontEnd, "Cannot write " + failed + ": " + platform.DescribeError(error));
  }
  return {};
}

// The log of -log, or a word to the person watching why there is none; the run goes on either
// way, as it does without -log.
void OpenLog(Platform& platform, FrontEnd& frontEnd, LogFile& log) {
  const std::string path = LogLocation(platform);
  if (path.empty()) {
    frontEnd.ShowDiagnostic(
        "corvata: no log: neither XDG_STATE_HOME (absolute) nor HOME names a place for it");
  } else if (ErrorCode error = log.Open(platform, path, kLogLineEnd)) {
    frontEnd.ShowDiagnostic("corvata: no log: cannot open " + path + ": " +
                            platform.DescribeError(error));
  }
}

void CloseLog(Platform& platform, FrontEnd& frontEnd, LogFile& log) {
  if (!log.isOpen()) return;
  if (ErrorCode error = log.writeError()) {
    frontEnd.ShowDiagnostic("corvata: the log lost lines: " + platform.DescribeError(error));
  }
  log.Close();
}

AlignmentResult AlignmentMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                              LogFile& log, const std::string& source, const std::string& target) {
  const bool dryRun = options.IsGiven("dryrun");
  AlignmentOptions alignment;
  alignment.checkFingerprint = true;
  // A dry run leaves the last run's log as it is.
  if (options.IsGiven("log") && !dryRun) OpenLog(platform, frontEnd, log);
  alignment.sourceDir = source;
  alignment.targetDir = target;
  if (options.IsGiven("move")) alignment.transferMode = TransferMode::kMove;
  // A move empties the source: there is nothing to compare a second time.
  alignment.onlyChanged =
      options.IsGiven("changed") && alignment.transferMode != TransferMode::kMove;
  alignment.noMessages = options.IsGiven("nomsg");

  Aligner aligner(platform, log, frontEnd);
  if (dryRun) return aligner.DryRun(alignment);

  // Without its view the work does not run, and that must not end as a success.
  if (!frontEnd.OpenProgressView()) {
    CloseLog(platform, frontEnd, log);
    return {AlignmentOutcome::kAborted, {}, {}};
  }
  AlignmentResult result = aligner.Run(alignment);
  frontEnd.CloseProgressView();
  CloseLog(platform, frontEnd, log);
  return result;
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// Copying a tree into itself would copy the copies again at every run, and a target that is the
// source would replace every file by itself.
const char* NestingRefusal(Platform& platform, const std::string& source,
                           const std::string& target) {
  switch (NestingOf(ResolvedPathName(platform, target), ResolvedPathName(platform, source))) {
    case Nesting::kSame:
      return kTargetIsSource;
    case Nesting::kInside:
      return kTargetInsideSource;
    case Nesting::kApart:
      break;
  }
  return nullptr;
}

}  // namespace

AlignmentResult RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                               LogFile& log) {
  const std::string source = options.Lookup("source").value_or("");
  const std::string target = options.Lookup("target").value_or("");
  // An empty directory text would mean the file-system root to the steps that use it, and a
  // blank one names a directory nobody meant to make.
  if (IsBlank(source) || IsBlank(target)) return Fail(frontEnd, kEmptyDirectory);
  // The run catches what happens inside it; this catches what happens around it (the
  // fingerprint mode, the nesting check), so that no failure ends the program with a crash.
  try {
    if (options.IsGiven("getfingerprint")) {
      return FingerprintMode(platform, frontEnd, source, target, options.IsGiven("dryrun"));
    }
    if (const char* refusal = NestingRefusal(platform, source, target)) {
      return Fail(frontEnd, refusal);
    }
    return AlignmentMode(platform, frontEnd, options, log, source, target);
  } catch (...) {
    const std::string message = CurrentExceptionMessage();
    log.Write("%s", AlignErrorText(message).c_str());
    CloseLog(platform, frontEnd, log);
    return Fail(frontEnd, message);
  }
}

}  // namespace corvata
