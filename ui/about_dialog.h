// The About box: the program icon, the program's name and version, and an OK button that is
// the default one. It has no behaviour of its own: a front end builds it from these texts and
// shows it modally over its progress view, and every way of closing it (OK, Enter, Escape, the
// close box) has the same effect.
#ifndef CORVATA_UI_ABOUT_DIALOG_H_
#define CORVATA_UI_ABOUT_DIALOG_H_

#include "ui/version.h"

namespace corvata {

// The program icon, the only one there is (the resource number it has on Windows). Each front
// end draws it from its own copy of the pictures: 32 x 32 and 16 x 16.
inline constexpr int kProgramIcon = 128;

struct AboutDialog {
  static constexpr char kCaption[] = "Informazioni su corvata";
  // "corvata Version 1.0", "corvata Version 1.0.1": CORVATA_SHOWN_VERSION.
  static constexpr char kText[] = "corvata Version " CORVATA_SHOWN_VERSION;
  static constexpr char kButtonText[] = "OK";
  static constexpr int kIcon = kProgramIcon;
};

}  // namespace corvata

#endif  // CORVATA_UI_ABOUT_DIALOG_H_
