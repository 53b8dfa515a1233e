#include "app/alignment_app.h"

#include <cstdint>
#include <limits>
#include <string>

#include "align/copy_workers.h"
#include "app/working_modes.h"
#include "fingerprint/file_crc_pool.h"
#include "ui/version.h"

namespace corvata {

int ExitCode(AlignmentOutcome outcome) {
  switch (outcome) {
    case AlignmentOutcome::kOk:
      return 0;
    case AlignmentOutcome::kNotAligned:
      return 1;
    case AlignmentOutcome::kFingerprintMismatch:
      return 2;
    case AlignmentOutcome::kAborted:
      break;
  }
  return 3;
}

const char AlignmentApp::kUsageText[] =
    "Usare: corvata -source <sourcedir> -target <targetdir>\n"
    "Opzioni: -log  genera file di log\n"
    "Opzioni: -getfingerprint  genera il file fgprint.txt\n"
    "Opzioni: -checkfingerprint  verifica il file fgprint.txt\n"
    "Opzioni: -move  sposta i file\n";

const char AlignmentApp::kMoreOptionsLine[] =
    "Also: -changed -nomsg -trust <keyfile> -pause <ms> -splay <seconds> "
    "-dryrun (-dry-run, -n) -h -help --help --version\n";

const char AlignmentApp::kVersionText[] = "corvata " CORVATA_VERSION "\n";

namespace {

bool UsageAsked(const OptionTable& options) {
  return options.IsGiven("h") || options.IsGiven("help");
}

bool VersionAsked(const OptionTable& options) { return options.IsGiven("version"); }

// The most files and directories a run has open at once, whatever the tree's size: a few of its
// own (standard streams, log, lock, the target, one directory of it, the journal), for each copy
// worker a source, a copy and its directory for two copies at a time, the directories of the
// copies that wait for one sync of the disk, one file for each thread that reads the source,
// and with fewest, at least a few copies waiting for that sync (more wait where more may be
// open: parallel_copy_runner.cc).
std::uint64_t OpenFilesNeeded(Platform& platform, bool fewest) {
  return 32 + 8 * std::uint64_t{CopyWorkers::WorkerCount(platform)} + 16 +
         FingerprintThreads(platform, std::numeric_limits<std::size_t>::max()) +
         (fewest ? 16 : 192);
}

}  // namespace

bool AlignmentApp::WantsConsole(const OptionTable& options) {
  return !UsageAsked(options) && (VersionAsked(options) || options.IsGiven("dryrun"));
}

int AlignmentApp::Run(const OptionTable& options) {
  const int status = Answer(options);
  // A reader of standard output that got less than it was told it would must know, as with
  // the system's own tools.
  if (const ErrorCode error = frontEnd_.OutputError()) {
    platform_.Print(Stream::kError,
                    "corvata: write error: " + platform_.DescribeError(error) + "\n");
    return ExitCode(AlignmentOutcome::kAborted);
  }
  return status;
}

int AlignmentApp::Answer(const OptionTable& options) {
  // -nomsg is for a job that nobody watches: not even the usage text waits for a click.
  frontEnd_.SetNoBoxes(options.IsGiven("nomsg"));
  if (UsageAsked(options)) {
    // A box keeps to the five lines; printed text can name the rest.
    frontEnd_.ShowMessage(frontEnd_.PrintsMessages() ? std::string(kUsageText) + kMoreOptionsLine
                                                     : std::string(kUsageText),
                          MessageIcon::kInformation);
    return 0;
  }
  if (VersionAsked(options)) {
    frontEnd_.ShowMessage(kVersionText, MessageIcon::kInformation);
    return 0;
  }
  // An incomplete command line ends silently: login scripts call the program with whatever
  // they have, and a missing directory is no reason to disturb the user.
  if (!options.IsGiven("source") || !options.IsGiven("target")) return 0;
  // Known before anything is read: a run that ran out of descriptors on its way would leave
  // files not aligned one by one, or a staging it cannot finish.
  // As many as make the disk's syncs few, else what the run cannot do without.
  std::uint64_t limit = 0;
  const std::uint64_t needed = OpenFilesNeeded(platform_, true);
  if (!platform_.AllowOpenFiles(OpenFilesNeeded(platform_, false), &limit) &&
      !platform_.AllowOpenFiles(needed, &limit)) {
    frontEnd_.ShowMessage("corvata needs " + std::to_string(needed) +
                              " files open at once, but this process may open only " +
                              std::to_string(limit) + " (ulimit -Hn); nothing was read.",
                          MessageIcon::kError);
    return ExitCode(AlignmentOutcome::kAborted);
  }

  return ExitCode(RunWorkingMode(platform_, frontEnd_, options, log_).outcome);
}

}  // namespace corvata
