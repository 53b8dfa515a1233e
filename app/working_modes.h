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

// Runs the mode options select: -getfingerprint writes fgprint.txt and its manifest into the
// target; otherwise opens the -log log and the progress view, runs the alignment (-pause,
// -splay) or, with -dryrun, lists it without the view, and closes both. Unknown options are
// named first, as diagnostics and in the log. Ends with kAborted after a message, with nothing
// opened or written, for a blank -source or -target (kEmptyDirectory), a -pause or -splay value
// ReadRunTiming refuses, or a target that is the source or lies inside it; also when the view
// cannot be shown or an error escapes the alignment (logged as "Align error."). doc/corvata.1
// tells users what a run does.
AlignmentResult RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                               LogFile& log);

}  // namespace corvata

#endif  // CORVATA_APP_WORKING_MODES_H_
