#include <string>
#include <vector>

#include "app/alignment_app.h"
#include "app/globals.h"
#include "platform/platform.h"
#include "ui/console/console_front_end.h"

int main(int argc, char** argv) {
  using namespace corvata;
  Platform& platform = SystemPlatform();
  ConsoleFrontEnd frontEnd(platform);
  theApp.Attach(platform, frontEnd, std::vector<std::string>(argv + 1, argv + argc));
  theApp.InitInstance();
  return theApp.ExitInstance();
}
