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

// Runs the working mode that options select and returns its outcome.
//
// An empty -source or -target value, or one of white space only, is refused before anything
// else: kEmptyDirectory is shown as an error, nothing is opened or written, and the outcome is
// kAborted. So is an alignment whose target directory is its source directory
// (kTargetIsSource) or lies below it (kTargetInsideSource), the two compared as the system
// reaches them (symbolic links and ".." resolved); the fingerprint mode may write into the
// source directory itself.
//
// Fingerprint mode writes the fingerprint of the source tree into the target directory's
// fgprint.txt and does nothing else (no log, no move); when the file cannot be written the
// error is shown and the outcome is kAborted.
//
// Alignment mode opens log when -log is given (at the system's log place), prepares the job
// (fingerprint check always on, -move for moving), runs the version gate and runs the progress
// window modally in the front end's progress host, whose first tick runs the alignment; -nomsg
// keeps the "Data corrupted!" box from being shown. A log that cannot be opened, or that lost
// lines, is reported as a diagnostic (printed on a console, not shown by a window), and the
// alignment goes on without it. An error around the window (the version gate) is shown, logged
// as an "Align error." line, and ends with kAborted. The log is closed when the mode ends. A
// front end without a progress host, or a window that never ran the alignment, ends with
// kAborted.
//
// With -dryrun nothing is written, emptied or made: no log is opened, the version gate and the
// fingerprint check decide as they would, and the front end is shown one line per selected file
// ("copy <source> -> <target>", or "move ...") instead of the transfer, without the window. In
// fingerprint mode it is shown "write <target>/fgprint.txt" instead of the file being written.
AlignmentResult RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                               LogFile& log);

}  // namespace corvata

#endif  // CORVATA_APP_WORKING_MODES_H_
