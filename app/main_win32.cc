// The Windows entry point. The program is windowed (no console): it takes its command line as
// the one text Windows hands over, shows its windows and boxes through the Win32 front end, and
// reports its outcome by the exit code alone.
#include <memory>

#include "app/alignment_app.h"
#include "app/globals.h"
#include "platform/platform.h"
#include "platform/win32/command_line.h"
#include "ui/win32/win32_front_end.h"

int main() {
  using namespace corvata;
  Platform& platform = SystemPlatform();
  // A console's Ctrl+C, Ctrl+Break or close, and the end of the session, end an alignment
  // cleanly, as closing the progress window does, and close an open box.
  platform.CatchStopSignals();
  std::unique_ptr<ProgressHost> frontEnd = StartWin32FrontEnd(platform);
  theApp.AttachCommandLine(platform, *frontEnd, ProcessCommandLineTail());
  theApp.InitInstance();
  int status = theApp.ExitInstance();
  // The log's lines reach the file while the front end, and everything else, still stands.
  logFile.Close();
  return status;
}
