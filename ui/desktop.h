// The desktop front end, when this build has one. Start-up asks for it first and falls back to
// the console when there is none.
//
// The window toolkit lives in a module of its own (kDesktopModuleName, beside the program or in
// its lib/corvata/plugins directory), which only a run that shows a window loads: a console run,
// from a login script or a cron job, neither maps the toolkit nor pays for its start.
#ifndef CORVATA_UI_DESKTOP_H_
#define CORVATA_UI_DESKTOP_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

inline constexpr char kDesktopModuleName[] = "corvata-qt.so";
// The module's one entry: starts the toolkit on platforms (Qt's platform list) and returns the
// front end, owned by the caller, or null when the toolkit ended up on a platform that shows
// nothing. keepToolkitNotes keeps the toolkit's own messages on standard error.
inline constexpr char kDesktopEntryName[] = "corvata_StartQtFrontEnd";
using StartDesktopFunction = FrontEnd* (*)(Platform* platform, char* programName,
                                           const char* platforms, bool keepToolkitNotes);

// The list of Qt platforms to try when the environment names a display (DISPLAY,
// WAYLAND_DISPLAY, or QT_QPA_PLATFORM, which also picks Qt's platform); none when it names none,
// or when the first one chosen shows nothing to a person (Qt's offscreen and minimal ones: a box
// there would stay open for ever with nobody to close it). Behind the others "offscreen" stands
// for "no display could be reached": Qt ends the process when no platform of its list starts.
std::optional<std::string> DesktopPlatforms(Platform& platform);

// True for a Qt platform that shows nothing to a person (the name without its options).
bool ShowsNothing(const std::string& platformName);

// A desktop front end when DesktopPlatforms names some, the module can be loaded and the
// toolkit reached one that shows something; null otherwise, and always in a build without one.
// The front end keeps its toolkit running until it is destroyed; programName is the toolkit's
// argv[0]; the program's options are never shown to it.
std::unique_ptr<FrontEnd> StartDesktopFrontEnd(Platform& platform, char* programName);

}  // namespace corvata

#endif  // CORVATA_UI_DESKTOP_H_
