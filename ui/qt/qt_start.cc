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

}  // namespace

}  // namespace corvata

// The module's entry (ui/desktop.h), by a name that does not depend on the compiler.
extern "C" __attribute__((visibility("default"))) corvata::FrontEnd* corvata_StartQtFrontEnd(
    corvata::Platform* platform, char* programName, const char* platforms, bool keepToolkitNotes) {
  using namespace corvata;
  auto desktop = std::make_unique<QtDesktop>(*platform, programName, platforms, keepToolkitNotes);
  // The offscreen platform behind the others stands for "no display could be reached".
  if (ShowsNothing(QGuiApplication::platformName().toStdString())) return nullptr;
  return desktop.release();
}
