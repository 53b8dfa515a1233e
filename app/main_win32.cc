// The Windows entry point. The program is windowed (no console): it takes its command line as
// the one text Windows hands over, shows its windows and boxes through the Win32 front end, and
// reports its outcome by the exit code alone. Where no window can be shown it runs as the
// console program does, its lines on the standard handles it was given.
#include <memory>
#include <string>

#include "align/log_file.h"
#include "app/alignment_app.h"
#include "app/option_table.h"
#include "platform/platform.h"
#include "platform/win32/command_line.h"
#include "ui/console/console_front_end.h"
#include "ui/win32/win32_front_end.h"

int main() {
  using namespace corvata;
  Platform& platform = SystemPlatform();
  // A console's Ctrl+C, Ctrl+Break or close, and the end of the session, end an alignment
  // cleanly, as closing the progress window does, and close an open box.
  platform.CatchStopSignals();
  // Split as the system writes it, so that a quoted path with blanks is one value.
  OptionTable options;
  options.Parse(ProcessCommandLineTail());
  // --version and -dryrun answer on standard output (a script that redirects it reads them),
  // without a window. Where no window can be shown (a service, a machine without a desktop) the
  // run goes on as on a console, rather than ending for want of its progress window.
  std::unique_ptr<FrontEnd> frontEnd;
  if (!AlignmentApp::WantsConsole(options)) frontEnd = StartWin32FrontEnd(platform);
  if (frontEnd == nullptr) frontEnd = std::make_unique<ConsoleFrontEnd>(platform);
  // Made after the front end so that it goes first: the log's lines reach the file while the
  // front end still stands.
  LogFile log;
  AlignmentApp app(platform, *frontEnd, log);
  return app.Run(options);
}
