// The desktop front end, when this build has one. Start-up asks for it first and falls back to
// the console when there is none.
#ifndef CORVATA_UI_DESKTOP_H_
#define CORVATA_UI_DESKTOP_H_

#include <memory>

#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

// A desktop front end when the environment names a display (DISPLAY, WAYLAND_DISPLAY, or
// QT_QPA_PLATFORM, which also picks Qt's platform) and it can be reached; null otherwise, and
// always in a build without one. A platform that shows nothing to a person (Qt's offscreen and
// minimal ones, chosen or fallen back to) is no display: null then too. The front end keeps its toolkit running until it is destroyed;
// programName is the toolkit's argv[0]; the program's options are never shown to it.
std::unique_ptr<FrontEnd> StartDesktopFrontEnd(Platform& platform, char* programName);

}  // namespace corvata

#endif  // CORVATA_UI_DESKTOP_H_
