// The two working modes, entered by start-up once the command line names a source and a
// target: the fingerprint mode (-getfingerprint) and the alignment mode (everything else).
#ifndef CORVATA_APP_WORKING_MODES_H_
#define CORVATA_APP_WORKING_MODES_H_

#include "align/alignment_result.h"
#include "align/log_file.h"
#include "app/option_table.h"
#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

inline constexpr char kEmptyDirectory[] = "Empty source or target directory.";
inline constexpr char kTargetInsideSource[] =
    "The target directory lies inside the source directory.";
inline constexpr char kTargetIsSource[] = "The target directory is the source directory.";

// Runs the working mode that options select and returns its outcome: the fingerprint mode
// (-getfingerprint) writes the source tree's fgprint.txt into the target directory; the
// alignment mode opens the -log log and the front end's progress view, runs the alignment
// (its version gate first) while the view watches, and closes both again. -dryrun shows what
// would be done instead of doing it, without the view (and ends as the real run would). Options
// that the program does not read are named first, as diagnostics, and in the log once it is
// open. README.md and doc/corvata.1 tell users what a run does.
//
// -pause sets the transfer's pause before each file; -splay has the alignment, not its dry run
// nor the fingerprint mode, wait a random time of up to its seconds before it reads anything.
//
// Refused with kAborted after an error message, before anything is opened or written: a blank
// -source or -target (kEmptyDirectory), a -pause or -splay value ReadRunTiming refuses (its
// message), and an alignment whose target is its source or lies inside it, as the system
// resolves them. A view that cannot be shown, and an error around the
// alignment (shown, and logged as an "Align error." line), end with kAborted too.
AlignmentResult RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                               LogFile& log);

}  // namespace corvata

#endif  // CORVATA_APP_WORKING_MODES_H_
