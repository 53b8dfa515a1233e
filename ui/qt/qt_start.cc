#include <QApplication>
#include <QGuiApplication>
#include <string>

#include "ui/desktop.h"
#include "ui/qt/qt_front_end.h"

namespace corvata {
namespace {

// The application object with the arguments it keeps pointers to. A base of QtDesktop, so that
// it is made before the front end and goes after it.
class QtApplication {
 protected:
  QtApplication(char* programName, const std::string& platforms)
      : platforms_(platforms),
        argv_{programName, platformOption_, platforms_.data(), nullptr},
        application_(argc_, argv_) {
    // Only the progress window's end ends the program's work; closing a message box that
    // happens to be the last window must not end anything.
    QApplication::setQuitOnLastWindowClosed(false);
  }

 private:
  std::string platforms_;
  char platformOption_[10] = "-platform";
  int argc_ = 3;
  char* argv_[4];
  QApplication application_;
};

class QtDesktop : private QtApplication, public QtFrontEnd {
 public:
  QtDesktop(Platform& platform, char* programName, const std::string& platforms)
      : QtApplication(programName, platforms), QtFrontEnd(platform) {}
};

bool Named(Platform& platform, const char* name) {
  auto value = platform.Environment(name);
  return value && !value->empty();
}

}  // namespace

std::unique_ptr<FrontEnd> StartDesktopFrontEnd(Platform& platform, char* programName) {
  auto chosen = platform.Environment("QT_QPA_PLATFORM");
  if (!Named(platform, "DISPLAY") && !Named(platform, "WAYLAND_DISPLAY") && !chosen) {
    return nullptr;
  }
  std::string platforms;
  if (chosen && !chosen->empty()) {
    platforms = *chosen;
  } else {
    if (Named(platform, "WAYLAND_DISPLAY")) platforms = "wayland;";
    platforms += "xcb";
  }
  // Qt ends the process when no platform of its list starts. The offscreen one always starts:
  // behind the others it stands for "no display could be reached", and the console takes over.
  const bool offscreenChosen = platforms.find("offscreen") != std::string::npos;
  if (!offscreenChosen) platforms += ";offscreen";
  auto desktop = std::make_unique<QtDesktop>(platform, programName, platforms);
  if (!offscreenChosen && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    return nullptr;
  }
  return desktop;
}

}  // namespace corvata
