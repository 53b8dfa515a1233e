#include "app/working_modes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "align/alignment_options.h"
#include "align/version_gate.h"
#include "align/program_copy_runners.h"
#include "app/key_location.h"
#include "app/log_location.h"
#include "app/run_timing.h"
#include "base/corvata_exception.h"
#include "base/printable_text.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fingerprint/trusted_keys.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

// How the run ends on a refusal: said, and the run aborted.
using Refusal = std::function<AlignmentResult(const std::string& text)>;

// What the person watching is shown for the exception being handled, whose message is message:
// a failure of the system's in SystemErrorText's form, anything else as its message says; one
// line either way, whatever a name in it holds.
std::string ShownText(Platform& platform, const std::string& message) {
  try {
    throw;
  } catch (const CorvataException& e) {
    if (e.systemError() != 0) {
      return PrintableText(
          SystemErrorText(e.subject(), e.systemError(), platform.DescribeError(e.systemError())));
    }
  } catch (...) {
  }
  return PrintableText(message);
}

AlignmentResult FingerprintMode(Platform& platform, FrontEnd& frontEnd, const Refusal& refuse,
                                const std::string& source, const std::string& target,
                                bool dryRun) {
  if (dryRun) {
    // A dry run reads the tree and looks at the place as the real run does, so that it ends as
    // the real run would.
    if (ErrorCode error = FingerprintFileRefusal(platform, source, target)) {
      return refuse(PrintableText(SystemErrorText("Cannot write " + FingerprintFilePath(target),
                                                  error, platform.DescribeError(error))));
    }
    frontEnd.ShowMessage("write " + PrintableText(FingerprintFilePath(target)),
                         MessageIcon::kInformation);
    frontEnd.ShowMessage("write " + PrintableText(ManifestFilePath(target)),
                         MessageIcon::kInformation);
    return {};
  }
  std::string failed;
  if (ErrorCode error = WriteFingerprintAndManifest(platform, source, target,
                                                    TreeVersion(platform, source), &failed)) {
    return refuse(PrintableText(
        SystemErrorText("Cannot write " + failed, error, platform.DescribeError(error))));
  }
  return {};
}

// Options nobody reads are no reason to stop a login script, but a mistyped one must not pass
// unseen: the user is told before anything happens, and so is the log.
std::vector<std::string> UnknownOptionLines(const OptionTable& options) {
  std::vector<std::string> lines;
  for (const std::string& written : options.UnknownOptions()) {
    lines.push_back("corvata: unknown option " + written +
                    " ignored (options are case-sensitive; see corvata --help).");
  }
  return lines;
}

// Why the log at path could not be opened, for the person who asked for it: the system's word
// where it has one that fits, the program's where the system's would mislead.
std::string WhyNoLog(Platform& platform, const std::string& path, ErrorCode error) {
  if (error == platform.errors().busy) return "the log " + path + " is held by another run";
  // The open refuses a link in the log's place, whatever it points to, with an error that
  // speaks of loops (or of nothing): what is there says it better.
  FileInfo info;
  if (platform.Stat(path, false, &info) == 0 && info.type == FileType::kSymlink) {
    return path + " is a link";
  }
  // A pipe, refused at once rather than waited on until someone reads it.
  if (error == platform.errors().invalidArgument && info.type != FileType::kRegular) {
    return path + " is not a regular file";
  }
  return "cannot open " + path + ": " + platform.DescribeError(error);
}

// The log of -log, or a word to the person watching why there is none; the run goes on either
// way, as it does without -log.
void OpenLog(Platform& platform, FrontEnd& frontEnd, LogFile& log) {
  ErrorCode directoryError = 0;
  const std::string path = LogLocation(platform, &directoryError);
  if (path.empty()) {
    frontEnd.ShowDiagnostic(
        "corvata: no log: neither XDG_STATE_HOME (absolute) nor HOME names a place for it");
  } else if (directoryError != 0) {
    // The open would only say that the directory is missing.
    frontEnd.ShowDiagnostic("corvata: no log: cannot create the directory of " + path + ": " +
                            platform.DescribeError(directoryError));
  } else if (ErrorCode error = log.Open(platform, path, kLogLineEnd)) {
    frontEnd.ShowDiagnostic("corvata: no log: " + WhyNoLog(platform, path, error));
  }
}

void CloseLog(Platform& platform, FrontEnd& frontEnd, LogFile& log) {
  if (!log.isOpen()) return;
  if (ErrorCode error = log.writeError()) {
    frontEnd.ShowDiagnostic("corvata: the log lost lines: " + platform.DescribeError(error));
  }
  log.Close();
}

// True when the run asked for would write a log: an alignment with -log. The fingerprint mode
// writes none, and a dry run leaves the last run's log as it is.
bool WritesLog(const OptionTable& options) {
  return options.IsGiven("log") && !options.IsGiven("dryrun") &&
         !options.IsGiven("getfingerprint");
}

// A refusal ends the run before it began: said where the person or the job that started it
// looks (a box, or with -nomsg standard error, as the front end shows it) and in the log the
// run would have written, which then tells what the last run did.
AlignmentResult Refuse(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                       LogFile& log, const std::string& text) {
  if (WritesLog(options)) {
    OpenLog(platform, frontEnd, log);
    log.Write("%s", text.c_str());
    CloseLog(platform, frontEnd, log);
  }
  frontEnd.ShowMessage(text, MessageIcon::kError);
  return {AlignmentOutcome::kAborted, text, {}};
}

// A near miss of an option that guards the run (-Trust) is refused: ignored, it would let the
// run go on as if no key had been asked for.
std::string NearMissRefusal(const OptionTable& options) {
  const std::vector<OptionTable::NearMiss> misses = options.NearMisses();
  if (misses.empty()) return {};
  return "unknown option " + PrintableText(misses.front().written) + ": did you mean -" +
         misses.front().meant + "?";
}

// The seed of the -splay draw. The system's entropy alone would do, but where the library has
// none to give, the machine's name and the time still set machines and runs apart.
std::uint64_t SplaySeed(Platform& platform) {
  std::random_device entropy;
  const std::uint64_t drawn = (std::uint64_t{entropy()} << 32) ^ entropy();
  return drawn ^ std::hash<std::string>{}(platform.HostName()) ^
         static_cast<std::uint64_t>(platform.MonotonicMillis());
}

AlignmentResult AlignmentMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                              LogFile& log, const RunTiming& timing, const std::string& source,
                              const std::string& target) {
  const bool dryRun = options.IsGiven("dryrun");
  AlignmentOptions alignment;
  alignment.checkFingerprint = true;
  alignment.pauseBeforeEachFile = timing.pause;
  // The spread is for the machines a schedule starts together; a dry run is someone at a
  // terminal asking what the job would do, and is answered at once.
  if (timing.splay.count() > 0 && !dryRun) {
    alignment.startDelay = DrawSplay(timing.splay, SplaySeed(platform));
  }
  // Without its view the work does not run, and that must not end as a success. The view opens
  // before the log: a run that cannot show it leaves the last run's log as it is, as a dry run
  // does.
  if (!dryRun) {
    frontEnd.SetPauseBeforeEachFile(alignment.pauseBeforeEachFile);
    if (!frontEnd.OpenProgressView()) return {AlignmentOutcome::kAborted, {}, {}};
    if (WritesLog(options)) OpenLog(platform, frontEnd, log);
  }
  for (const std::string& line : UnknownOptionLines(options)) log.Write("%s", line.c_str());
  std::vector<std::string> keyFiles;
  if (std::optional<std::string> file = options.Lookup("trust")) keyFiles.push_back(*file);
  alignment.trust = LoadTrustedKeys(platform, keyFiles, TrustedKeysDirectory(platform));
  for (const std::string& line : alignment.trust.ignored) {
    log.Write("%s", line.c_str());
    frontEnd.ShowDiagnostic(line);
  }
  alignment.sourceDir = source;
  alignment.targetDir = target;
  if (options.IsGiven("move")) alignment.transferMode = TransferMode::kMove;
  // A move empties the source: there is nothing to compare a second time.
  alignment.onlyChanged =
      options.IsGiven("changed") && alignment.transferMode != TransferMode::kMove;
  alignment.noMessages = options.IsGiven("nomsg");
  alignment.rollbackStateFile = [&platform, &frontEnd, &log] {
    std::string note;
    std::string path = RollbackStateLocation(platform, &note);
    if (!note.empty()) {
      log.Write("%s", note.c_str());
      frontEnd.ShowDiagnostic(note);
    }
    return path;
  };

  Aligner aligner(platform, log, frontEnd, MakeCopyRunner);
  if (dryRun) return aligner.DryRun(alignment);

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
  frontEnd.SetNoBoxes(options.IsGiven("nomsg"));
  const Refusal refuse = [&](const std::string& text) {
    return Refuse(platform, frontEnd, options, log, text);
  };
  const std::string source = options.Lookup("source").value_or("");
  const std::string target = options.Lookup("target").value_or("");
  if (const std::string miss = NearMissRefusal(options); !miss.empty()) return refuse(miss);
  // An empty directory text would mean the file-system root to the steps that use it, and a
  // blank one names a directory nobody meant to make.
  if (IsBlank(source) || IsBlank(target)) return refuse(kEmptyDirectory);
  for (const std::string& line : UnknownOptionLines(options)) frontEnd.ShowDiagnostic(line);
  std::string timingRefusal;
  const std::optional<RunTiming> timing = ReadRunTiming(options, &timingRefusal);
  if (!timing) return refuse(timingRefusal);
  // The run catches what happens inside it; this catches what happens around it (the
  // fingerprint mode, the nesting check), so that no failure ends the program with a crash.
  try {
    if (options.IsGiven("getfingerprint")) {
      return FingerprintMode(platform, frontEnd, refuse, source, target,
                             options.IsGiven("dryrun"));
    }
    if (const char* refusal = NestingRefusal(platform, source, target)) {
      return refuse(refusal);
    }
    return AlignmentMode(platform, frontEnd, options, log, *timing, source, target);
  } catch (...) {
    const std::string message = CurrentExceptionMessage();
    log.Write("%s", AlignErrorText(message).c_str());
    CloseLog(platform, frontEnd, log);
    const std::string shown = ShownText(platform, message);
    frontEnd.ShowMessage(shown, MessageIcon::kError);
    return {AlignmentOutcome::kAborted, message, {}};
  }
}

}  // namespace corvata
