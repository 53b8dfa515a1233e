#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/alignment_app.h"
#include "app/globals.h"
#include "app/option_table.h"
#include "platform/platform.h"
#include "ui/console/console_front_end.h"
#include "ui/desktop.h"

int main(int argc, char** argv) {
  using namespace corvata;
  Platform& platform = SystemPlatform();
  // An interrupt, terminate or hang-up signal ends an alignment cleanly (no target is left half
  // written; exit status 3 and an "Align error." line) instead of killing the program at once;
  // a second one does kill it. One also closes an open box, and the program ends as the box's
  // closing would have ended it.
  platform.CatchStopSignals();
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // --version and -dryrun answer on the terminal that asked, display or not: the toolkit is
  // not even started for them.
  OptionTable asked;
  asked.Parse(arguments);
  static char defaultName[] = "corvata";
  std::unique_ptr<FrontEnd> desktop;
  if (!AlignmentApp::WantsConsole(asked)) {
    desktop =
        StartDesktopFrontEnd(platform, argc > 0 && argv[0] != nullptr ? argv[0] : defaultName);
  }
  ConsoleFrontEnd console(platform);
  FrontEnd& frontEnd = desktop ? *desktop : console;
  theApp.Attach(platform, frontEnd, std::move(arguments));
  theApp.InitInstance();
  int status = theApp.ExitInstance();
  // The log's lines reach the file while the front end, and everything else, still stands.
  logFile.Close();
  return status;
}
