#include "app/alignment_app.h"

#include "app/globals.h"
#include "app/working_modes.h"

namespace corvata {

const char AlignmentApp::kUsageText[] =
    "Usare: corvata -source <sourcedir> -target <targetdir>\n"
    "Opzioni: -log  genera file di log\n"
    "Opzioni: -getfingerprint  genera il file fgprint.txt\n"
    "Opzioni: -checkfingerprint  verifica il file fgprint.txt\n"
    "Opzioni: -move  sposta i file\n";

bool AlignmentApp::InitInstance() {
  if (commandLine_) {
    optionTable.Parse(*commandLine_);
  } else {
    optionTable.Parse(arguments_);
  }

  if (optionTable.IsGiven("h") || optionTable.IsGiven("help")) {
    frontEnd_->ShowMessage(kUsageText, MessageIcon::kInformation);
    return true;
  }
  // An incomplete command line ends silently: login scripts call the program with whatever
  // they have, and a missing directory is no reason to disturb the user.
  if (!optionTable.IsGiven("source") || !optionTable.IsGiven("target")) return false;

  RunWorkingMode(*platform_, *frontEnd_, optionTable);
  return false;
}

int AlignmentApp::ExitInstance() { return exitStatus; }

}  // namespace corvata
