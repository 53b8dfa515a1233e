// The Win32 front end: the progress window (modeless dialog IDD_PROGRESS), the About box
// (IDD_ABOUT) and message boxes captioned "corvata"; the templates and the icon are resources in
// corvata.rc, linked into every executable that links this library. The About entry is in the
// system menu (Alt+Space, or a right click). Texts are UTF-8, UTF-16 only at the window system.
// Everything runs on the thread that made the front end: PumpMessages empties its queue.
#ifndef CORVATA_UI_WIN32_WIN32_FRONT_END_H_
#define CORVATA_UI_WIN32_WIN32_FRONT_END_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "ui/front_end.h"
#include "ui/progress_view.h"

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

class Win32FrontEnd : public FrontEnd {
 public:
  // Resources come from module, the executable that holds corvata.rc's resources; the common
  // controls that the window uses (its bar) are registered here. Closing the progress window
  // (Escape, the close command, WM_CLOSE) asks platform for a stop instead of ending the
  // window: the run then ends at the next file, with exit status 3. So does the end of the
  // session (WM_QUERYENDSESSION, or WM_ENDSESSION when it does end) at any window of the
  // thread. A stop request while a message box or the About box is open ends the box within a
  // twentieth of a second; no box is shown once a stop was requested. One front end per thread.
  Win32FrontEnd(Platform& platform, HINSTANCE__* module);
  ~Win32FrontEnd() override;
  Win32FrontEnd(const Win32FrontEnd&) = delete;
  Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

  // A modal box over the progress window while there is one, else over nothing.
  void ShowBox(const std::string& text, MessageIcon icon) override;
  void PumpMessages() override;
  bool StopRequested() override { return platform_.StopRequested(); }
  // A line on standard error, as on a console, for the terminal or the job that started the
  // program: a failed file or an abort must not pass unsaid, and no box interrupts the run.
  void ShowDiagnostic(const std::string& text) override {
    platform_.Print(Stream::kError, text + "\n");
  }

  // Creates the window, centred, with the About entry in its system menu, shows it and paints
  // it once. When it cannot be created the user is told so and the result is false.
  bool OpenProgressView() override;
  void CloseProgressView() override;
  // The bar (IDC_PROGRESS_BAR) and the line below it (IDC_PROGRESS_STATUS), the line painted
  // whole before the call returns.
  void TransferStarting(std::size_t files, std::uint64_t bytes) override;
  void FileDone(std::uint64_t bytes, bool aligned) override;

  // The label of the open window, in UTF-8; empty, and nothing set, without one.
  std::string LabelText();
  void SetLabelText(const std::string& text);

  // The progress window while it is open, else null.
  HWND__* progressWindow() const { return window_; }

 private:
  // The dialog procedures, which reach the front end's state (in the .cc file, where the window
  // system's types are).
  friend class Win32Dialogs;

  void ShowFigures(const ProgressFigures& figures);
  // Appends a separator and the entry (string IDS_ABOUTBOX of the resources) to the system menu.
  void AddAboutEntry();
  void SetIcon();
  // Dialog IDD_ABOUT, modal over the progress window and centred over it.
  void ShowAboutBox();

  Platform& platform_;
  HINSTANCE__* module_;
  HICON__* icon_;
  HWND__* window_ = nullptr;
  ProgressView view_;
  // The thread's hook that notes the end of the session (an HHOOK).
  void* sessionHook_ = nullptr;
};

// True when this process can show a window to a person: its window station is the visible one
// (a service's is not, and a box there would wait for ever) and a window can be made on its
// desktop (under Wine without a display none can).
bool WindowsCanBeShown();

// The front end for this executable's own resources, for the Windows entry point; null when no
// window can be shown (WindowsCanBeShown), for the caller to run as on a console.
std::unique_ptr<FrontEnd> StartWin32FrontEnd(Platform& platform);

}  // namespace corvata

#endif  // CORVATA_UI_WIN32_WIN32_FRONT_END_H_
