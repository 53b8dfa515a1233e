// The About box: the program icon, the program's name and version, and an OK button that is
// the default one. It has no behaviour of its own: a front end builds it from these texts and
// shows it modally (ProgressHost::RunAboutBox), and every way of closing it (OK, Enter, Escape,
// the close box) has the same effect.
#ifndef CORVATA_UI_ABOUT_DIALOG_H_
#define CORVATA_UI_ABOUT_DIALOG_H_

#include "ui/progress_host.h"
#include "ui/version.h"

namespace corvata {

class AboutDialog {
 public:
  static constexpr char kCaption[] = "Informazioni su corvata";
  // "corvata Version 1.0": the version's major and minor number.
  static constexpr char kText[] = "corvata Version " CORVATA_VERSION_MAJOR_MINOR;
  static constexpr char kButtonText[] = "OK";
  static constexpr int kIcon = kProgramIcon;

  // Shows the box over host's window; returns when it has been closed.
  void DoModal(ProgressHost& host) const;
};

}  // namespace corvata

#endif  // CORVATA_UI_ABOUT_DIALOG_H_
