// The application object: start-up, the choice of a working mode, and the exit code.
#ifndef CORVATA_APP_ALIGNMENT_APP_H_
#define CORVATA_APP_ALIGNMENT_APP_H_

#include "align/alignment_result.h"
#include "align/log_file.h"
#include "app/option_table.h"
#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

// The process exit code for an outcome: 0 ok, 1 some files not aligned, 2 fingerprint mismatch,
// 3 aborted.
int ExitCode(AlignmentOutcome outcome);

class AlignmentApp {
 public:
  // The usage text, five lines, each with its line feed.
  static const char kUsageText[];
  // The line that follows the usage text where it is printed: the options it leaves out.
  static const char kMoreOptionsLine[];
  // What --version prints: "corvata 1.0.0" and a line feed, from the project version.
  static const char kVersionText[];

  // True when the command line asks for an answer on the terminal whatever the display: a
  // version (--version) or a dry run (-dryrun), unless the usage text is asked for, which has
  // its box. Start-up then uses the console front end.
  static bool WantsConsole(const OptionTable& options);

  // The application works with the system, the user interface and the log it is given, which
  // outlive it.
  AlignmentApp(Platform& platform, FrontEnd& frontEnd, LogFile& log)
      : platform_(platform), frontEnd_(frontEnd), log_(log) {}
  AlignmentApp(const AlignmentApp&) = delete;
  AlignmentApp& operator=(const AlignmentApp&) = delete;

  // Does exactly one of: show the usage text (-h, -help or --help; printed, it is followed by
  // kMoreOptionsLine), show kVersionText (--version), end silently on an incomplete command
  // line (no -source, or no -target), or run a working mode. Returns the process exit code: the
  // working mode's ExitCode, else 0; 3 when a write to standard output failed, after
  // "corvata: write error: <description>" on standard error.
  int Run(const OptionTable& options);

 private:
  int Answer(const OptionTable& options);

  Platform& platform_;
  FrontEnd& frontEnd_;
  LogFile& log_;
};

}  // namespace corvata

#endif  // CORVATA_APP_ALIGNMENT_APP_H_
