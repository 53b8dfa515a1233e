#include "ui/win32/win32_front_end.h"

#include <windows.h>
// Needs the types of windows.h.
#include <commctrl.h>

#include "platform/win32/utf8.h"
#include "ui/about_dialog.h"
#include "ui/win32/resource.h"

namespace corvata {
namespace {

constexpr wchar_t kCaption[] = L"corvata";
// How often an open box looks for a stop request.
constexpr UINT kStopPollMs = 50;
// The progress window's one timer: the dots of its label.
constexpr UINT_PTR kDotTimer = 2;

// What the thread's hook and timer procedures reach: they carry no pointer of their own. One
// front end per thread.
thread_local Platform* framePlatform = nullptr;  // the front end's, while it exists
thread_local HWND keptWindow = nullptr;          // the progress window, which a stop never ends

bool IsDialog(HWND window) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return wcscmp(name, L"#32770") == 0;
}

// A session that ends (log-off, shut-down) asks every top-level window, boxes included, first:
// that is a stop request, like a console's Ctrl+C.
LRESULT CALLBACK NoteSessionEnd(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && framePlatform != nullptr) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == WM_QUERYENDSESSION ||
        (sent->message == WM_ENDSESSION && sent->wParam != FALSE)) {
      framePlatform->RequestStop();
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Ends the open box: every dialog of the thread but the progress window.
BOOL CALLBACK EndOpenBox(HWND window, LPARAM) {
  if (window != keptWindow && IsDialog(window)) EndDialog(window, IDCANCEL);
  return TRUE;
}

// Dispatched by the box's own modal loop: a signal or a console event only notes the stop, and
// the box would otherwise keep a stopped program waiting for someone to close it.
void CALLBACK PollStop(HWND, UINT, UINT_PTR, DWORD) {
  if (framePlatform != nullptr && framePlatform->StopRequested()) {
    EnumThreadWindows(GetCurrentThreadId(), EndOpenBox, 0);
  }
}

// While it lives, a stop request ends the box that the thread shows.
class StopEndsBox {
 public:
  explicit StopEndsBox(HWND progressWindow)
      : outerKept_(keptWindow), timer_(SetTimer(nullptr, 0, kStopPollMs, PollStop)) {
    keptWindow = progressWindow;
  }
  ~StopEndsBox() {
    KillTimer(nullptr, timer_);
    keptWindow = outerKept_;
  }
  StopEndsBox(const StopEndsBox&) = delete;
  StopEndsBox& operator=(const StopEndsBox&) = delete;

 private:
  HWND outerKept_;
  UINT_PTR timer_;
};

RECT WorkAreaOf(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcWork;
}

// Puts window's centre on the centre of area, then moves it back inside the work area where it
// would stick out (a box over a window at the screen's edge).
void CentreOn(HWND window, const RECT& area) {
  RECT frame;
  GetWindowRect(window, &frame);
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  LONG x = area.left + (area.right - area.left - width) / 2;
  LONG y = area.top + (area.bottom - area.top - height) / 2;
  const RECT work = WorkAreaOf(window);
  if (x + width > work.right) x = work.right - width;
  if (y + height > work.bottom) y = work.bottom - height;
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The About box has no behaviour of its own: every way of closing it ends it.
INT_PTR CALLBACK AboutProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND owner = GetWindow(box, GW_OWNER);
      RECT area;
      if (owner != nullptr) {
        GetWindowRect(owner, &area);
      } else {
        area = WorkAreaOf(box);
      }
      CentreOn(box, area);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(box, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

// The count line, an owner-drawn static: drawn off the screen, background and letters, and put on
// it in one piece. Painted in steps on the screen, a picture taken under Wine between two steps
// showed the line blank, or cut off part-way.
void DrawCountLine(const DRAWITEMSTRUCT& item) {
  const RECT& area = item.rcItem;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(item.hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item.hDC, width, height);
  if (memory == nullptr || bitmap == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    return;
  }
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HGDIOBJ oldFont = nullptr;
  if (auto font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0))) {
    oldFont = SelectObject(memory, font);
  }
  // The dialog's colours for its statics, as the other lines get them.
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(item.hwndItem), WM_CTLCOLORSTATIC,
                                                     reinterpret_cast<WPARAM>(memory),
                                                     reinterpret_cast<LPARAM>(item.hwndItem)));
  RECT local{0, 0, width, height};
  FillRect(memory, &local, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(item.hwndItem)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(item.hwndItem, text.data(), static_cast<int>(text.size()))));
  SetBkMode(memory, TRANSPARENT);
  DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &local,
            DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
  BitBlt(item.hDC, area.left, area.top, width, height, memory, 0, 0, SRCCOPY);
  if (oldFont != nullptr) SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

}  // namespace

IconOrigin CentredIconOrigin(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
  return IconOrigin{(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

class Win32Dialogs {
 public:
  static INT_PTR CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      auto* self = reinterpret_cast<Win32FrontEnd*>(lParam);
      self->window_ = window;
      // The template asks for 0, 0 and the window has no owner: the middle of the screen.
      CentreOn(window, WorkAreaOf(window));
      // The system menu, which carries the About entry, belongs to windows of this style: without
      // it Alt+Space opens nothing, and Wine gives no menu at all. A window without a caption
      // shows no sign of the style; the menu opens with Alt+Space, or at the cursor on a right
      // click (WM_CONTEXTMENU).
      SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) | WS_SYSMENU);
      // A window without a menu simply has no About entry.
      self->AddAboutEntry();
      self->SetIcon();
      SetTimer(window, kDotTimer, static_cast<UINT>(ProgressView::kDotPeriod.count()), nullptr);
      return TRUE;
    }
    auto* self = reinterpret_cast<Win32FrontEnd*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages before WM_INITDIALOG (WM_SETFONT) get the default handling.
    if (self == nullptr || self->window_ != window) return FALSE;
    return Handle(*self, message, wParam, lParam);
  }

 private:
  static INT_PTR Handle(Win32FrontEnd& self, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_TIMER:
        // The label is read back each time, so the animation goes on from whatever it shows.
        if (wParam == kDotTimer) self.SetLabelText(ProgressView::NextLabel(self.LabelText()));
        return TRUE;
      case WM_SYSCOMMAND:
        // Any other command gets the window's default handling (the cursor position of a
        // mouse command included).
        if (!ProgressView::IsAboutCommand(static_cast<int>(wParam))) return FALSE;
        self.ShowAboutBox();
        return TRUE;
      case WM_PAINT:
        if (!IsIconic(self.window_)) return FALSE;
        PaintMinimised(self);
        return TRUE;
      case WM_CONTEXTMENU:
        ShowSystemMenu(self, lParam);
        return TRUE;
      case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(self.icon_);
      case WM_DRAWITEM:
        if (wParam != IDC_PROGRESS_STATUS) return FALSE;
        DrawCountLine(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      // Only the run ends the window: ended here, it would leave the run going on unseen (or,
      // before the run, end the program having done nothing). A close request asks the run to
      // stop instead; it ends the window when it has. Enter (IDOK) does nothing.
      case WM_CLOSE:
        self.platform_.RequestStop();
        return TRUE;
      case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) self.platform_.RequestStop();
        return LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK;
    }
    return FALSE;
  }

  // The system menu at the cursor, or at the window's corner for a menu key; the chosen command
  // arrives as it would from the menu of a caption.
  static void ShowSystemMenu(Win32FrontEnd& self, LPARAM at) {
    HMENU menu = GetSystemMenu(self.window_, FALSE);
    if (menu == nullptr) return;
    // Signed screen coordinates: left of or above the primary monitor they are negative.
    POINT point{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    if (at == -1) {
      RECT frame;
      GetWindowRect(self.window_, &frame);
      point = POINT{frame.left, frame.top};
    }
    const UINT command = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, self.window_, nullptr));
    if (command != 0) {
      SendMessageW(self.window_, WM_SYSCOMMAND, command, MAKELPARAM(point.x, point.y));
    }
  }

  static void PaintMinimised(Win32FrontEnd& self) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(self.window_, &paint);
    SendMessageW(self.window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(self.window_, &client);
    const IconOrigin at =
        CentredIconOrigin(client.right - client.left, client.bottom - client.top,
                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    DrawIcon(dc, at.x, at.y, self.icon_);
    EndPaint(self.window_, &paint);
  }
};

Win32FrontEnd::Win32FrontEnd(Platform& platform, HINSTANCE module)
    : platform_(platform),
      module_(module),
      icon_(LoadIconW(module, MAKEINTRESOURCEW(IDI_CORVATA))) {
  framePlatform = &platform;
  sessionHook_ =
      SetWindowsHookExW(WH_CALLWNDPROC, NoteSessionEnd, nullptr, GetCurrentThreadId());
  // The progress bar's window class: without it the window could not be made.
  InitCommonControls();
}

// The icons are shared resources of the module: nothing to release.
Win32FrontEnd::~Win32FrontEnd() {
  if (sessionHook_ != nullptr) UnhookWindowsHookEx(static_cast<HHOOK>(sessionHook_));
  if (framePlatform == &platform_) framePlatform = nullptr;
}

void Win32FrontEnd::ShowBox(const std::string& text, MessageIcon icon) {
  // A message's closing line end would show as an empty line at the bottom of the box.
  std::string shown = text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  if (platform_.StopRequested()) return;
  StopEndsBox stopEnds(window_);
  MessageBoxW(window_, Widen(shown).c_str(), kCaption,
              MB_OK | (icon == MessageIcon::kError ? MB_ICONERROR : MB_ICONINFORMATION));
}

void Win32FrontEnd::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Meant for the outermost loop: put back for it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    if (window_ != nullptr && IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

bool Win32FrontEnd::OpenProgressView() {
  view_.Open(platform_.MonotonicMillis(), pauseBeforeEachFile());
  // The template makes the window visible; it is painted once before the work takes the thread.
  window_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_PROGRESS), nullptr,
                               Win32Dialogs::ProgressProc, reinterpret_cast<LPARAM>(this));
  if (window_ == nullptr) {
    // Without its window the alignment never runs; that must not end as a success.
    ShowMessage("The progress window cannot be opened.", MessageIcon::kError);
    return false;
  }
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  return true;
}

void Win32FrontEnd::CloseProgressView() {
  if (window_ == nullptr) return;
  HWND window = window_;
  KillTimer(window, kDotTimer);
  window_ = nullptr;
  DestroyWindow(window);
}

void Win32FrontEnd::TransferStarting(std::size_t files, std::uint64_t bytes) {
  ShowFigures(view_.TransferStarting(files, bytes, platform_.MonotonicMillis()));
}

void Win32FrontEnd::FileDone(std::uint64_t bytes, bool) {
  ShowFigures(view_.FileDone(bytes, platform_.MonotonicMillis()));
}

std::string Win32FrontEnd::LabelText() {
  if (window_ == nullptr) return std::string();
  HWND label = GetDlgItem(window_, IDC_PROGRESS_LABEL);
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
  const UINT length =
      GetDlgItemTextW(window_, IDC_PROGRESS_LABEL, text.data(), static_cast<int>(text.size()));
  text.resize(length);
  return Narrow(text);
}

void Win32FrontEnd::SetLabelText(const std::string& text) {
  if (window_ != nullptr) SetDlgItemTextW(window_, IDC_PROGRESS_LABEL, Widen(text).c_str());
}

void Win32FrontEnd::ShowFigures(const ProgressFigures& figures) {
  if (window_ == nullptr) return;
  HWND bar = GetDlgItem(window_, IDC_PROGRESS_BAR);
  // The bar's range is a 32-bit number: a larger count is scaled down, the fraction kept.
  std::size_t total = figures.total;
  std::size_t done = figures.done;
  while (total > 0x7FFFFFFF) {
    total /= 2;
    done /= 2;
  }
  SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
  SetDlgItemTextW(window_, IDC_PROGRESS_STATUS, Widen(WindowStatusLine(figures)).c_str());
  // The line is drawn whole (DrawCountLine) before the work goes on, and with no erasing of its
  // own first: nothing in between can reach the screen.
  RedrawWindow(GetDlgItem(window_, IDC_PROGRESS_STATUS), nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW);
}

void Win32FrontEnd::SetIcon() {
  const int icon = kProgramIcon;
  HICON big = LoadIconW(module_, MAKEINTRESOURCEW(icon));
  // The 16 x 16 picture for the small icon, rather than the big one scaled down.
  HICON small = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(icon), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON),
                                              GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageW(window_, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(small != nullptr ? small : big));
}

void Win32FrontEnd::AddAboutEntry() {
  HMENU menu = GetSystemMenu(window_, FALSE);
  if (menu == nullptr) return;
  const wchar_t* entry = nullptr;
  // With no room given, LoadStringW hands out the resource's own (unterminated) text, which
  // holds ProgressView::kAboutEntryText.
  const int length = LoadStringW(module_, IDS_ABOUTBOX, reinterpret_cast<LPWSTR>(&entry), 0);
  if (length <= 0 || entry == nullptr) return;
  const std::wstring text(entry, static_cast<std::size_t>(length));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(ProgressView::kAboutCommand), text.c_str());
}

void Win32FrontEnd::ShowAboutBox() {
  if (platform_.StopRequested()) return;
  StopEndsBox stopEnds(window_);
  DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_ABOUT), window_, AboutProc, 0);
}

bool WindowsCanBeShown() {
  USEROBJECTFLAGS flags = {};
  DWORD needed = 0;
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr ||
      !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed) ||
      (flags.dwFlags & WSF_VISIBLE) == 0) {
    return false;
  }
  // A hidden window, made and destroyed at once: only making one tells whether the desktop
  // takes windows at all.
  HWND probe = CreateWindowExW(0, L"STATIC", kCaption, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe == nullptr) return false;
  DestroyWindow(probe);
  return true;
}

std::unique_ptr<FrontEnd> StartWin32FrontEnd(Platform& platform) {
  if (!WindowsCanBeShown()) return nullptr;
  return std::make_unique<Win32FrontEnd>(platform, GetModuleHandleW(nullptr));
}

}  // namespace corvata
