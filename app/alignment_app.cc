#include "app/alignment_app.h"

#include "app/working_modes.h"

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

bool AlignmentApp::InitInstance() {
  if (commandLine_) {
    options_.Parse(*commandLine_);
  } else {
    options_.Parse(arguments_);
  }

  if (options_.IsGiven("h") || options_.IsGiven("help")) {
    frontEnd_->ShowMessage(kUsageText, MessageIcon::kInformation);
    return true;
  }
  // An incomplete command line ends silently: login scripts call the program with whatever
  // they have, and a missing directory is no reason to disturb the user.
  if (!options_.IsGiven("source") || !options_.IsGiven("target")) return false;

  exitStatus_ = ExitCode(RunWorkingMode(*platform_, *frontEnd_, options_, log_).outcome);
  return false;
}

int AlignmentApp::ExitInstance() { return exitStatus_; }

}  // namespace corvata
