#include "app/alignment_app.h"

#include "app/working_modes.h"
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

  return ExitCode(RunWorkingMode(platform_, frontEnd_, options, log_).outcome);
}

}  // namespace corvata
