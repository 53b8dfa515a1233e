// The process-wide state of the program. All four live from program start to process exit;
// they are defined in one file so that they are constructed in this order (and destroyed in the
// reverse one: the log closes, and writes out its lines, before anything else goes). Only the
// entry points use them: everything else is handed what it works with.
#ifndef CORVATA_APP_GLOBALS_H_
#define CORVATA_APP_GLOBALS_H_

#include "align/log_file.h"
#include "app/option_table.h"

namespace corvata {

class AlignmentApp;

extern OptionTable optionTable;
extern AlignmentApp theApp;
extern LogFile logFile;

// The process exit status (ExitCode in app/alignment_app.h): 0 nothing failed, 1 at least one
// file was not aligned, 2 the source does not match its fingerprint, 3 the alignment was aborted.
extern int exitStatus;

}  // namespace corvata

#endif  // CORVATA_APP_GLOBALS_H_
