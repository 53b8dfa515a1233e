// The Win32 front end: the progress window as the modal dialog of template IDD_PROGRESS, the
// About box of template IDD_ABOUT, and message boxes captioned "corvata". The templates, the
// icon and the About entry's text are resources of the program (corvata.rc), linked into every
// executable that links this library.
//
// The progress window has no caption, so its system menu, which carries the About entry, opens
// with Alt+Space or at the cursor on a right click.
//
// Texts cross the window system's edge in UTF-16 and are UTF-8 everywhere else. Everything runs
// on the thread that created the front end; the modal loops are the window system's own
// (DialogBoxParamW, MessageBoxW), and PumpMessages empties the thread's queue.
#ifndef CORVATA_UI_WIN32_WIN32_FRONT_END_H_
#define CORVATA_UI_WIN32_WIN32_FRONT_END_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/platform.h"
#include "ui/progress_host.h"

// The window system's handle types, as <windows.h> declares them; this header leaves that one
// (and its macros) to the files that need it.
struct HWND__;
struct HICON__;
struct HINSTANCE__;

namespace corvata {

// The point at which an icon of size iconWidth x iconHeight is drawn centred in a client area
// of clientWidth x clientHeight: halves rounded up, toward zero when the area is the smaller.
struct IconOrigin {
  int x;
  int y;
};
IconOrigin CentredIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

class Win32FrontEnd : public ProgressHost {
 public:
  // Resources come from module, the executable that holds corvata.rc's resources; the common
  // controls that the window uses (its bar) are registered here. Closing the
  // progress window (Escape, the close command, WM_CLOSE) asks platform for a stop instead of
  // ending the window: the run then ends at the next file, with exit status 3, and ends it.
  // A session that ends (WM_QUERYENDSESSION, or WM_ENDSESSION when it does end) to any window
  // of the thread asks platform for a stop too. A stop request while a message box or the About
  // box is open ends the box within a twentieth of a second, as its OK button would; a box is
  // not shown at all once a stop was requested. One front end per thread.
  Win32FrontEnd(Platform& platform, HINSTANCE__* module);
  ~Win32FrontEnd() override;
  Win32FrontEnd(const Win32FrontEnd&) = delete;
  Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

  // A modal box over the progress window while there is one, else over nothing.
  void ShowMessage(const std::string& text, MessageIcon icon) override;
  void PumpMessages() override;
  bool StopRequested() override { return platform_.StopRequested(); }

  // When the window cannot be created the work never runs: the user is told so and the result
  // is -1.
  int RunModal(ProgressDialog& dialog) override;
  // Timers belong to the progress window; without one they are not started.
  void StartTimer(int id, std::chrono::milliseconds period) override;
  void StopTimer(int id) override;
  std::string LabelText() override;
  void SetLabelText(const std::string& text) override;
  // The bar (IDC_PROGRESS_BAR) and the line below it (IDC_PROGRESS_STATUS).
  void ShowProgress(const ProgressFigures& figures) override;
  std::int64_t NowMillis() override { return platform_.MonotonicMillis(); }
  void SetIcon(int icon) override;
  void EndWindow(int result) override;
  // Appends a separator and the entry to the window's system menu. The entry's text is string
  // IDS_ABOUTBOX of the resources, which holds the same text as text: without that string, or
  // without a system menu, nothing is added and the result is false.
  bool AddAboutEntry(const std::string& text, int command) override;
  // Dialog IDD_ABOUT, modal over the progress window and centred over it.
  void RunAboutBox(const AboutDialog& about) override;
  // The default window procedure's handling of the command, with the parameter of the
  // WM_SYSCOMMAND being handled (the cursor position of a mouse command).
  void DefaultSystemCommand(int command) override;
  // The log carries the text; a desktop window does not interrupt the user for it.
  void ShowDiagnostic(const std::string&) override {}

  // The progress window while RunModal runs, else null.
  HWND__* progressWindow() const { return window_; }

 private:
  // The dialog procedures, which reach the front end's state (in the .cc file, where the window
  // system's types are).
  friend class Win32Dialogs;

  Platform& platform_;
  HINSTANCE__* module_;
  HICON__* icon_;
  HWND__* window_ = nullptr;
  ProgressDialog* dialog_ = nullptr;
  std::set<int> timers_;
  // The lParam of the WM_SYSCOMMAND that is being handled, for DefaultSystemCommand.
  std::intptr_t sysCommandParam_ = 0;
  // The thread's hook that notes the end of the session (an HHOOK).
  void* sessionHook_ = nullptr;
};

// The front end for this executable's own resources, for the Windows entry point.
std::unique_ptr<ProgressHost> StartWin32FrontEnd(Platform& platform);

}  // namespace corvata

#endif  // CORVATA_UI_WIN32_WIN32_FRONT_END_H_
