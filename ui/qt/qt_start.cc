#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>
#include <string>

#include "ui/desktop.h"
#include "ui/qt/qt_front_end.h"

namespace corvata {
namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// Qt's own notes (debug, information and warning messages: "QStandardPaths: XDG_RUNTIME_DIR not
// set", a missing font, an input method that is not there) are about the machine's desktop set-up,
// not about the run: the user did not cause them and cannot act on them in the program, and they
// would reach the terminal or the script's log at every run. They are dropped; Qt's critical and
// fatal messages go to its own handler as before.
void DropToolkitNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
  qtDefaultHandler(type, context, text);
}

// Installed before the application object is made, which is when most of the notes come.
bool QuietenToolkit(bool keepNotes) {
  if (!keepNotes) qtDefaultHandler = qInstallMessageHandler(DropToolkitNotes);
  return keepNotes;
}

// The application object with the arguments it keeps pointers to. A base of QtDesktop, so that
// it is made before the front end and goes after it.
class QtApplication {
 protected:
  QtApplication(char* programName, const std::string& platforms, bool keepToolkitNotes)
      : keepToolkitNotes_(QuietenToolkit(keepToolkitNotes)),
        platforms_(platforms),
        argv_{programName, platformOption_, platforms_.data(), nullptr},
        application_(argc_, argv_) {
    // Only the progress window's end ends the program's work; closing a message box that
    // happens to be the last window must not end anything.
    QApplication::setQuitOnLastWindowClosed(false);
  }

 private:
  bool keepToolkitNotes_;
  std::string platforms_;
  char platformOption_[10] = "-platform";
  int argc_ = 3;
  char* argv_[4];
  QApplication application_;
};

class QtDesktop : private QtApplication, public QtFrontEnd {
 public:
  QtDesktop(Platform& platform, char* programName, const std::string& platforms,
            bool keepToolkitNotes)
      : QtApplication(programName, platforms, keepToolkitNotes), QtFrontEnd(platform) {}
};

// Qt's platforms that show nothing to anyone: a box there would stay open for ever with nobody
// to close it, so an unattended run there is a console run.
bool ShowsNothing(const QString& platformName) {
  for (const char* invisible : {"offscreen", "minimal"}) {
    if (platformName.compare(QLatin1String(invisible), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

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
  // Qt tries the list in turn; when the first one is known to show nothing, Qt is not started
  // at all (and says nothing on standard error).
  const QString first = QString::fromStdString(platforms).section(QLatin1Char(';'), 0, 0);
  if (ShowsNothing(first.section(QLatin1Char(':'), 0, 0).trimmed())) return nullptr;
  // Qt ends the process when no platform of its list starts. The offscreen one always starts:
  // behind the others it stands for "no display could be reached", and the console takes over.
  if (platforms.find("offscreen") == std::string::npos) platforms += ";offscreen";
  // Someone who sets Qt's logging rules asks for its messages: they are shown then.
  const bool keepToolkitNotes = Named(platform, "QT_LOGGING_RULES");
  auto desktop = std::make_unique<QtDesktop>(platform, programName, platforms, keepToolkitNotes);
  if (ShowsNothing(QGuiApplication::platformName())) return nullptr;
  return desktop;
}

}  // namespace corvata
