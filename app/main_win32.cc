// The Windows entry point. The program is windowed (no console): it takes its command line as
// the one text Windows hands over, shows its windows and boxes through the Win32 front end, and
// reports its outcome by the exit code alone.
#include <memory>
#include <string>
#include <utility>

#include "app/alignment_app.h"
#include "app/globals.h"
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
  std::string commandLine = ProcessCommandLineTail();
  // --version and -dryrun answer on standard output (a script that redirects it reads them),
  // without a window.
  OptionTable asked;
  asked.Parse(commandLine);
  std::unique_ptr<FrontEnd> frontEnd;
  if (AlignmentApp::WantsConsole(asked)) {
    frontEnd = std::make_unique<ConsoleFrontEnd>(platform);
  } else {
    frontEnd = StartWin32FrontEnd(platform);
  }
  theApp.AttachCommandLine(platform, *frontEnd, std::move(commandLine));
  theApp.InitInstance();
  int status = theApp.ExitInstance();
  // The log's lines reach the file while the front end, and everything else, still stands.
  logFile.Close();
  return status;
}
