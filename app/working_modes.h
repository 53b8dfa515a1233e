// The two working modes, entered by start-up once the command line names a source and a
// target: the fingerprint mode (-getfingerprint) and the alignment mode (everything else).
#ifndef CORVATA_APP_WORKING_MODES_H_
#define CORVATA_APP_WORKING_MODES_H_

#include "app/option_table.h"
#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

inline constexpr char kEmptyDirectory[] = "Empty source or target directory.";

// Runs the working mode that options select; the outcome is left in exitStatus.
//
// An empty -source or -target value is refused before anything else: kEmptyDirectory is
// shown as an error, nothing is opened or written, and exitStatus becomes 3.
//
// Fingerprint mode writes the fingerprint of the source tree into the target directory's
// fgprint.txt and does nothing else (no log, no move); when the file cannot be written the
// error is shown and exitStatus becomes 3.
//
// Alignment mode opens the log when -log is given, prepares the job (fingerprint check always
// on, -move for moving), runs the version gate and runs the progress window modally in the
// front end's progress host; -nomsg keeps the "Data corrupted!" box from being shown. The log
// is closed, and its lines written out, when the window has ended. A front end without a
// progress host cannot run an alignment: it is told so and exitStatus becomes 3.
void RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options);

}  // namespace corvata

#endif  // CORVATA_APP_WORKING_MODES_H_
