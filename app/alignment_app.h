// The application object: start-up, the choice of a working mode, and the exit code.
#ifndef CORVATA_APP_ALIGNMENT_APP_H_
#define CORVATA_APP_ALIGNMENT_APP_H_

#include <optional>
#include <string>
#include <vector>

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
  // What --version prints: "corvata 1.0.0" and a line feed, from the project version.
  static const char kVersionText[];

  // True when the command line asks for an answer on the terminal whatever the display: a
  // version (--version) or a dry run (-dryrun), unless the usage text is asked for, which has
  // its box. Start-up then uses the console front end.
  static bool WantsConsole(const OptionTable& options);

  // The application works on the option table, the log and the exit status it is given: the
  // process's own for the program (app/globals.h), a test's own in a test.
  AlignmentApp(OptionTable& options, LogFile& log, int& status)
      : options_(options), log_(log), exitStatus_(status) {}
  AlignmentApp(const AlignmentApp&) = delete;
  AlignmentApp& operator=(const AlignmentApp&) = delete;

  // What start-up works with: the system, the user interface and the program's arguments
  // (without the program's own name), already split by the system.
  void Attach(Platform& platform, FrontEnd& frontEnd, std::vector<std::string> arguments) {
    platform_ = &platform;
    frontEnd_ = &frontEnd;
    arguments_ = std::move(arguments);
    commandLine_.reset();
  }

  // The same for a system that hands the program its command line as one text (Windows): the
  // tail after the program's name, which InitInstance splits with OptionTable::Parse, so that
  // a quoted path with blanks is one value.
  void AttachCommandLine(Platform& platform, FrontEnd& frontEnd, std::string commandLineTail) {
    platform_ = &platform;
    frontEnd_ = &frontEnd;
    arguments_.clear();
    commandLine_ = std::move(commandLineTail);
  }

  // Parses the arguments into the option table and does exactly one of: show the usage text
  // (-h, -help or --help; returns true), show kVersionText (--version; returns true), end
  // silently on an incomplete command line (no -source, or no -target), or run a working mode,
  // whose outcome becomes the exit status. Returns false in the last two cases.
  bool InitInstance();

  // The process exit code: the exit status.
  int ExitInstance();

 private:
  OptionTable& options_;
  LogFile& log_;
  int& exitStatus_;
  Platform* platform_ = nullptr;
  FrontEnd* frontEnd_ = nullptr;
  std::vector<std::string> arguments_;
  std::optional<std::string> commandLine_;
};

}  // namespace corvata

#endif  // CORVATA_APP_ALIGNMENT_APP_H_
