#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "align/log_file.h"
#include "app/alignment_app.h"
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
  OptionTable options;
  options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  // --version and -dryrun answer on the terminal that asked, display or not: the toolkit is
  // not even started for them.
  static char defaultName[] = "corvata";
  std::unique_ptr<FrontEnd> desktop;
  if (!AlignmentApp::WantsConsole(options)) {
    desktop =
        StartDesktopFrontEnd(platform, argc > 0 && argv[0] != nullptr ? argv[0] : defaultName);
  }
  ConsoleFrontEnd console(platform);
  FrontEnd& frontEnd = desktop ? *desktop : console;
  // Made after the front ends so that it goes first: the log's lines reach the file while the
  // front end still stands.
  LogFile log;
  AlignmentApp app(platform, frontEnd, log);
  return app.Run(options);
}
