// The Win32 front end with real windows (under Wine in an X server, or on Windows). Every box
// that the program opens is found and closed by the test from a thread timer, which the modal
// loops of the dialogs and message boxes dispatch like any other message, the way a user would
// act on them.
#include "ui/win32/win32_front_end.h"

#include <gtest/gtest.h>
#include <windows.h>
// Needs the types of windows.h.
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "align/aligner.h"
#include "align/log_file.h"
#include "testing/special_platform.h"
#include "tests/run_tree.h"
#include "tests/test_support.h"
#include "ui/about_dialog.h"
#include "ui/progress_view.h"
#include "ui/win32/resource.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::TempDir;
using testing::WriteFile;

// Stop requests stay with the test that made them (the real one is for the whole process), what
// is printed is kept in err and out; the pauses are taken as the real ones.
class StoppablePlatform : public SpecialPlatform {
 public:
  StoppablePlatform() {
    sleepForReal = true;
    capturePrints = true;
  }
};

std::wstring Wide(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide.push_back(static_cast<wchar_t>(*text));
  return wide;
}

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The visible top-level dialog of this thread captioned caption, or null.
HWND FindDialog(const std::wstring& caption) {
  struct Search {
    const std::wstring* caption;
    HWND found;
  } search{&caption, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (IsWindowVisible(window) && ClassOf(window) == L"#32770" &&
            WindowText(window) == *s->caption) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct Child {
  std::wstring className;
  std::wstring text;
  DWORD style;
  HICON icon;  // of a static icon control
};

std::vector<Child> ChildrenOf(HWND window) {
  std::vector<Child> children;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        HICON icon = nullptr;
        if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
          icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        }
        reinterpret_cast<std::vector<Child>*>(param)->push_back(
            Child{ClassOf(child), WindowText(child), style, icon});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// Calls step every 20 ms from a thread timer, in whichever loop is dispatching messages then,
// until it returns false or the watch is destroyed. After fifteen seconds it gives up: every dialog
// of the thread is ended, so that a box the test failed to recognise cannot hang it, and
// timedOut says so.
class Watch {
 public:
  explicit Watch(std::function<bool()> step)
      : step_(std::move(step)), deadline_(GetTickCount64() + 15000) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 20, &Watch::Tick);
  }
  ~Watch() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  bool timedOut = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    Watch* self = current_;
    if (self == nullptr || self->done_ || self->busy_) return;
    // A step that opens a modal box is re-entered from the box's loop; it is not run twice.
    self->busy_ = true;
    if (GetTickCount64() > self->deadline_) {
      self->timedOut = true;
      self->done_ = true;
      EnumThreadWindows(
          GetCurrentThreadId(),
          [](HWND window, LPARAM) -> BOOL {
            if (ClassOf(window) == L"#32770") PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return TRUE;
          },
          0);
    } else if (!self->step_()) {
      self->done_ = true;
    }
    self->busy_ = false;
  }

  static inline Watch* current_ = nullptr;
  std::function<bool()> step_;
  ULONGLONG deadline_;
  UINT_PTR timer_ = 0;
  bool done_ = false;
  bool busy_ = false;
};

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

class Win32FrontEndTest : public ::testing::Test {
 protected:
  void WriteTree(int files) { tree.Write(files); }
  // The alignment of src into dst in the front end's view, as the alignment mode runs it, its
  // outcome kept here; false, without the work, when the view could not be opened.
  bool Align(Win32FrontEnd& frontEnd) {
    if (!frontEnd.OpenProgressView()) return false;
    // Shown, and painted once, before the work starts.
    HWND window = frontEnd.progressWindow();
    EXPECT_TRUE(window != nullptr && IsWindowVisible(window));
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
    ++workRuns;
    LogFile closedLog;
    outcome = Aligner(platform, closedLog, frontEnd).Run(tree.Options()).outcome;
    frontEnd.CloseProgressView();
    EXPECT_EQ(frontEnd.progressWindow(), nullptr);
    EXPECT_FALSE(IsWindow(window));
    return true;
  }
  std::size_t Copied() { return FilesBelow(dst).size(); }

  StoppablePlatform platform;
  testing::RunTree tree;
  AlignmentOutcome outcome = AlignmentOutcome::kAborted;
  int workRuns = 0;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
};

TEST(Win32ResourcesTest, TemplatesIconAndStringAreLinkedIn) {
  // The start of an extended dialog template: version, signature, help id, styles, count, rect.
#pragma pack(push, 1)
  struct TemplateHead {
    WORD version, signature;
    DWORD helpId, exStyle, style;
    WORD items;
    short x, y, cx, cy;
  };
#pragma pack(pop)
  static const struct {
    int id;
    DWORD style;
    WORD items;
    short cx, cy;
  } dialogs[] = {
      {IDD_PROGRESS, 0x90800040, 3, 150, 44},
      {IDD_ABOUT, 0x80C800C8, 3, 235, 55},
  };
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.id);
    HRSRC found = FindResourceW(Module(), MAKEINTRESOURCEW(d.id), MAKEINTRESOURCEW(5));
    ASSERT_NE(found, nullptr);
    ASSERT_GE(SizeofResource(Module(), found), sizeof(TemplateHead));
    TemplateHead head;
    std::memcpy(&head, LockResource(LoadResource(Module(), found)), sizeof head);
    EXPECT_EQ(head.signature, 0xFFFF);
    EXPECT_EQ(head.style, d.style);
    EXPECT_EQ(head.exStyle, 0u);
    EXPECT_EQ(head.items, d.items);
    EXPECT_EQ(head.x, 0);
    EXPECT_EQ(head.y, 0);
    EXPECT_EQ(head.cx, d.cx);
    EXPECT_EQ(head.cy, d.cy);
  }

  wchar_t entry[64] = {};
  LoadStringW(Module(), IDS_ABOUTBOX, entry, 64);
  EXPECT_EQ(std::wstring(entry), Wide(ProgressView::kAboutEntryText));

  // The icon group lists both pictures.
  HRSRC group = FindResourceW(Module(), MAKEINTRESOURCEW(IDI_CORVATA), MAKEINTRESOURCEW(14));
  ASSERT_NE(group, nullptr);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(Module(), group)));
  WORD count;
  std::memcpy(&count, bytes + 4, sizeof count);
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) sizes.insert(bytes[6 + 14 * i]);
  EXPECT_EQ(sizes, (std::set<int>{16, 32}));
  EXPECT_NE(LoadIconW(Module(), MAKEINTRESOURCEW(IDI_CORVATA)), nullptr);
}

// The tests run on a desktop (an X server under Wine): windows can be shown there, and the
// start-up hands out the windowed front end. Without one (scripts/test-windows.sh runs the
// program so) the entry point falls back to the console.
TEST(WindowsCanBeShownTest, ADesktopTakesWindowsAndTheWindowedFrontEndStarts) {
  EXPECT_TRUE(WindowsCanBeShown());
  StoppablePlatform platform;
  std::unique_ptr<FrontEnd> frontEnd = StartWin32FrontEnd(platform);
  EXPECT_NE(dynamic_cast<Win32FrontEnd*>(frontEnd.get()), nullptr);
}

TEST(CentredIconOriginTest, HalvesRoundUpAndTruncateTowardZero) {
  static const struct {
    int width, height, cx, cy, x, y;
  } cases[] = {
      {100, 50, 32, 32, 34, 9},
      {33, 32, 32, 32, 1, 0},  // (1 + 1) / 2
      {32, 33, 32, 32, 0, 1},
      {10, 0, 32, 32, -10, -15},  // -21 / 2 and -31 / 2 truncate toward zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    IconOrigin at = CentredIconOrigin(c.width, c.height, c.cx, c.cy);
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
  }
}

TEST_F(Win32FrontEndTest, MessageBoxesCarryTextIconAndCaption) {
  static const struct {
    MessageIcon icon;
    const char* text;
    const wchar_t* shown;
    LPCSTR systemIcon;  // an IDI_ number
  } cases[] = {
      {MessageIcon::kInformation,
       "Usare: corvata -source <sourcedir> -target <targetdir>\n"
       "Opzioni: -log  genera file di log\n",
       L"Usare: corvata -source <sourcedir> -target <targetdir>\n"
       L"Opzioni: -log  genera file di log",
       IDI_INFORMATION},
      {MessageIcon::kError, "Cannot write C:\\t\\fgprint.txt: \xc3\xa8 gi\xc3\xa0",
       L"Cannot write C:\\t\\fgprint.txt: \u00e8 gi\u00e0", IDI_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Win32FrontEnd frontEnd(platform, Module());
    std::vector<Child> children;
    bool seen = false;
    Watch watch([&] {
      HWND box = FindDialog(L"corvata");
      if (box == nullptr) return true;
      seen = true;
      children = ChildrenOf(box);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return false;
    });
    frontEnd.ShowMessage(c.text, c.icon);
    ASSERT_TRUE(seen);
    bool textShown = false, iconShown = false, okButton = false;
    for (const Child& child : children) {
      if (child.text == c.shown) textShown = true;
      if (child.icon != nullptr && child.icon == LoadIconA(nullptr, c.systemIcon)) iconShown = true;
      if (child.className == L"Button" && child.text == L"OK") okButton = true;
    }
    EXPECT_TRUE(textShown);
    EXPECT_TRUE(iconShown);
    EXPECT_TRUE(okButton);
  }
}

TEST_F(Win32FrontEndTest, WindowOpensCentredWithItsLabelMenuAndIconAndTheDotsAdvance) {
  WriteTree(40);
  Win32FrontEnd frontEnd(platform, Module());
  std::set<std::wstring> labels;
  std::set<std::wstring> statuses;
  std::vector<int> barValues;
  std::wstring firstLabel;
  DWORD style = 0;
  RECT frame{};
  std::vector<std::pair<UINT, std::wstring>> menu;  // the system menu's last two entries
  HICON dragIcon = nullptr, bigIcon = nullptr, smallIcon = nullptr;
  std::string utf8Label;
  Watch watch([&] {
    HWND window = frontEnd.progressWindow();
    if (window == nullptr || !IsWindowVisible(window)) return true;
    HWND label = GetDlgItem(window, IDC_PROGRESS_LABEL);
    if (firstLabel.empty()) {
      firstLabel = WindowText(label);
      style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
      GetWindowRect(window, &frame);
      HMENU system = GetSystemMenu(window, FALSE);
      const int count = system != nullptr ? GetMenuItemCount(system) : 0;
      for (int i = std::max(0, count - 2); i < count; ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(system, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID;
        GetMenuItemInfoW(system, static_cast<UINT>(i), TRUE, &info);
        menu.emplace_back((info.fType & MFT_SEPARATOR) ? 0u : info.wID, text);
      }
      dragIcon = reinterpret_cast<HICON>(SendMessageW(window, WM_QUERYDRAGICON, 0, 0));
      bigIcon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
      smallIcon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
      // Texts cross the edge as UTF-8: what goes in comes back.
      const std::wstring before = WindowText(label);
      frontEnd.SetLabelText(" Aggiornamento \xc3\xa8");
      utf8Label = frontEnd.LabelText();
      SetWindowTextW(label, before.c_str());
    }
    labels.insert(WindowText(label));
    HWND bar = GetDlgItem(window, IDC_PROGRESS_BAR);
    if (SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == 40) {
      barValues.push_back(static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
    }
    statuses.insert(WindowText(GetDlgItem(window, IDC_PROGRESS_STATUS)));
    return true;
  });
  EXPECT_TRUE(Align(frontEnd));
  EXPECT_FALSE(watch.timedOut);

  EXPECT_EQ(outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(Copied(), 40u);
  EXPECT_EQ(firstLabel, Wide(ProgressView::kLabelText));
  EXPECT_EQ(utf8Label, " Aggiornamento \xc3\xa8");
  EXPECT_EQ(style & (WS_POPUP | WS_BORDER | WS_VISIBLE), WS_POPUP | WS_BORDER | WS_VISIBLE);
  EXPECT_EQ(style & WS_DLGFRAME, 0u);  // no caption
  // Centred on the work area, within a pixel of rounding.
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((frame.left + frame.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, (work.top + work.bottom) / 2, 1);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].first, 0u);  // the separator
  EXPECT_EQ(menu[1].first, static_cast<UINT>(ProgressView::kAboutCommand));
  EXPECT_EQ(menu[1].second, Wide(ProgressView::kAboutEntryText));
  HICON programIcon = LoadIconW(Module(), MAKEINTRESOURCEW(IDI_CORVATA));
  EXPECT_EQ(dragIcon, programIcon);
  EXPECT_EQ(bigIcon, programIcon);
  EXPECT_NE(smallIcon, nullptr);
  // The transfer dispatched the ticks of the dot timer: the dots moved while it ran.
  const std::wstring label = Wide(ProgressView::kLabelText);
  EXPECT_EQ(labels.count(label + L"."), 1u);
  EXPECT_EQ(labels.count(label + L".."), 1u);
  // The bar counted the files up, and the line below it said how many and how long.
  ASSERT_GE(barValues.size(), 3u);
  EXPECT_TRUE(std::is_sorted(barValues.begin(), barValues.end()));
  EXPECT_GT(barValues.back(), barValues.front());
  bool estimated = false;
  for (const std::wstring& status : statuses) {
    if (status.find(L" of 40 files, about ") != std::wstring::npos) estimated = true;
  }
  EXPECT_TRUE(estimated);
}

// The count line's own window procedure, which counts the paintings it is asked for.
int countLinePaints = 0;
WNDPROC countLineProc = nullptr;
LRESULT CALLBACK CountPaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) ++countLinePaints;
  return CallWindowProcW(countLineProc, window, message, wParam, lParam);
}

TEST_F(Win32FrontEndTest, TheCountLineGetsItsWholeTextAndIsPaintedBeforeTheWorkGoesOn) {
  Win32FrontEnd frontEnd(platform, Module());
  ASSERT_TRUE(frontEnd.OpenProgressView());
  HWND status = GetDlgItem(frontEnd.progressWindow(), IDC_PROGRESS_STATUS);
  countLineProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPaints)));
  frontEnd.TransferStarting(121, 121);
  for (int done = 1; done <= 38; ++done) {
    countLinePaints = 0;
    frontEnd.FileDone(1, true);
    // Painted within the call, with no message loop turning: nothing is left to paint.
    EXPECT_GE(countLinePaints, 1) << done;
    EXPECT_FALSE(GetUpdateRect(status, nullptr, FALSE)) << done;
  }
  const std::wstring text = WindowText(status);
  EXPECT_EQ(text.rfind(L"38 of 121 files", 0), 0u);
  RECT client{};
  GetClientRect(status, &client);
  // The letters are on the screen: pixels of the line's left half differ from its background,
  // which its right end shows.
  HDC dc = GetDC(status);
  const COLORREF background = GetPixel(dc, client.right - 1, client.bottom / 2);
  int inked = 0;
  for (int x = 0; x < client.right / 2; ++x) {
    for (int y = 0; y < client.bottom; ++y) {
      if (GetPixel(dc, x, y) != background) ++inked;
    }
  }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(background, GetSysColor(COLOR_BTNFACE));
  // The template leaves room for a long line in the window's font.
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0)));
  const std::wstring longLine = L"12345 of 67890 files, about 59 min left";
  SIZE extent{};
  GetTextExtentPoint32W(dc, longLine.c_str(), static_cast<int>(longLine.size()), &extent);
  ReleaseDC(status, dc);
  EXPECT_LE(extent.cx, client.right - client.left);
  SetWindowLongPtrW(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(countLineProc));
  frontEnd.CloseProgressView();
}

TEST_F(Win32FrontEndTest, DataCorruptedBoxOpensOverTheWindowWhileTheDotsGoOn) {
  WriteTree(2);
  WriteFile(src + "/fgprint.txt", "1");
  Win32FrontEnd frontEnd(platform, Module());
  HWND box = nullptr, owner = nullptr, window = nullptr;
  std::wstring labelWhenShown, labelWhenClosed;
  std::vector<Child> children;
  DWORD shownAt = 0;
  Watch watch([&] {
    if (box == nullptr) {
      box = FindDialog(L"corvata");
      if (box == nullptr) return true;
      owner = GetWindow(box, GW_OWNER);
      window = frontEnd.progressWindow();
      children = ChildrenOf(box);
      labelWhenShown = WindowText(GetDlgItem(frontEnd.progressWindow(), IDC_PROGRESS_LABEL));
      shownAt = GetTickCount();
      return true;
    }
    // Left open for more than two ticks of the dot timer.
    if (GetTickCount() - shownAt < 1300) return true;
    labelWhenClosed = WindowText(GetDlgItem(frontEnd.progressWindow(), IDC_PROGRESS_LABEL));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return false;
  });
  Align(frontEnd);
  EXPECT_FALSE(watch.timedOut);

  ASSERT_NE(box, nullptr);
  EXPECT_NE(window, nullptr);
  EXPECT_EQ(owner, window);
  bool textShown = false;
  for (const Child& child : children) textShown |= child.text == L"Data corrupted!";
  EXPECT_TRUE(textShown);
  EXPECT_GT(labelWhenClosed.size(), labelWhenShown.size());
  EXPECT_EQ(outcome, AlignmentOutcome::kFingerprintMismatch);
  EXPECT_EQ(Copied(), 0u);
}

TEST_F(Win32FrontEndTest, AboutBoxFromTheSystemMenuHaltsTheTransferUntilItCloses) {
  // Every way of closing the box has the same effect; any command of 0x10 to 0x1F opens it.
  static const struct {
    const char* name;
    WPARAM command;
    UINT message;
    WPARAM wParam;
  } cases[] = {
      {"OK", 0x10, WM_COMMAND, IDOK},
      {"Escape", 0x1F, WM_KEYDOWN, VK_ESCAPE},
      {"Enter", 0x10, WM_KEYDOWN, VK_RETURN},
      {"close box", 0x10, WM_SYSCOMMAND, SC_CLOSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dst);
    WriteTree(30);
    Win32FrontEnd frontEnd(platform, Module());
    HWND box = nullptr, owner = nullptr, progress = nullptr;
    bool posted = false, ownerDisabled = false;
    std::vector<Child> children;
    std::size_t copiedWhenOpened = 0, copiedBeforeClosing = 0;
    DWORD shownAt = 0;
    Watch watch([&] {
      HWND window = frontEnd.progressWindow();
      if (window == nullptr) return true;
      if (!posted) {
        if (Copied() < 3) return true;  // once the transfer is under way
        PostMessageW(window, WM_SYSCOMMAND, c.command, 0);
        posted = true;
        return true;
      }
      if (box == nullptr) {
        box = FindDialog(Wide(AboutDialog::kCaption));
        if (box == nullptr) return true;
        owner = GetWindow(box, GW_OWNER);
        progress = window;
        ownerDisabled = !IsWindowEnabled(window);
        children = ChildrenOf(box);
        copiedWhenOpened = Copied();
        shownAt = GetTickCount();
        return true;
      }
      if (GetTickCount() - shownAt < 400) return true;
      copiedBeforeClosing = Copied();
      if (c.message == WM_KEYDOWN) {
        // Keys go to the control with the focus; the box's loop turns them into commands.
        PostMessageW(GetFocus() != nullptr ? GetFocus() : box, c.message, c.wParam, 0);
      } else {
        PostMessageW(box, c.message, c.wParam, 0);
      }
      return false;
    });
    Align(frontEnd);
    EXPECT_FALSE(watch.timedOut);

    ASSERT_NE(box, nullptr);
    EXPECT_EQ(owner, progress);
    EXPECT_TRUE(ownerDisabled);
    bool textShown = false, iconShown = false, defaultOk = false;
    for (const Child& child : children) {
      if (child.text == Wide(AboutDialog::kText)) textShown = true;
      if (child.icon != nullptr) iconShown = true;
      if (child.text == L"OK" && (child.style & 0xF) == BS_DEFPUSHBUTTON) defaultOk = true;
    }
    EXPECT_TRUE(textShown);
    EXPECT_TRUE(iconShown);
    EXPECT_TRUE(defaultOk);
    EXPECT_LT(copiedWhenOpened, 30u);
    EXPECT_EQ(copiedBeforeClosing, copiedWhenOpened);
    EXPECT_EQ(Copied(), 30u);
    EXPECT_EQ(outcome, AlignmentOutcome::kOk);
    EXPECT_FALSE(platform.stopRequested);
  }
}

TEST_F(Win32FrontEndTest, TheSystemMenuOpensOnARightClickAndWithAltSpace) {
  // Alt+Space reaches the default handling of the system command SC_KEYMENU with its key.
  static const struct {
    const char* name;
    bool altSpace;
  } cases[] = {{"right click", false}, {"Alt+Space", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dst);
    WriteTree(30);
    Win32FrontEnd frontEnd(platform, Module());
    bool opened = false, menuSeen = false;
    HWND box = nullptr;
    Watch watch([&] {
      HWND window = frontEnd.progressWindow();
      if (window == nullptr || Copied() < 3) return true;
      if (!opened) {
        if (c.altSpace) {
          // Alt held down: bit 29 of the key's parameter.
          PostMessageW(window, WM_SYSKEYDOWN, VK_SPACE, (1 << 29) | 1);
          PostMessageW(window, WM_SYSKEYUP, VK_SPACE, (1 << 29) | (3 << 30) | 1);
        } else {
          PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
          PostMessageW(window, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
        }
        opened = true;
        return true;
      }
      if (!menuSeen) {
        // The menu's own loop dispatches this tick: the keys choose its last entry.
        if (FindWindowW(L"#32768", nullptr) == nullptr) return true;
        menuSeen = true;
        PostMessageW(window, WM_KEYDOWN, VK_UP, 0);
        PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
        return true;
      }
      box = FindDialog(Wide(AboutDialog::kCaption));
      if (box == nullptr) return true;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return false;
    });
    Align(frontEnd);
    EXPECT_FALSE(watch.timedOut);
    EXPECT_TRUE(menuSeen);
    EXPECT_NE(box, nullptr);
    EXPECT_EQ(Copied(), 30u);
    EXPECT_EQ(outcome, AlignmentOutcome::kOk);
  }
}

TEST_F(Win32FrontEndTest, MinimisedTheWindowPaintsItsIconAndTheRunGoesOn) {
  WriteTree(30);
  Win32FrontEnd frontEnd(platform, Module());
  bool iconic = false, stillInvalid = true;
  Watch watch([&] {
    HWND window = frontEnd.progressWindow();
    if (window == nullptr || Copied() < 3) return true;
    ShowWindow(window, SW_MINIMIZE);
    iconic = IsIconic(window) != FALSE;
    // A paint handler that left the area invalid would bring WM_PAINT back for ever, and the
    // transfer's pump would never return.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    stillInvalid = GetUpdateRect(window, nullptr, FALSE) != FALSE;
    return false;
  });
  Align(frontEnd);
  EXPECT_FALSE(watch.timedOut);
  EXPECT_TRUE(iconic);
  EXPECT_FALSE(stillInvalid);
  EXPECT_EQ(Copied(), 30u);
  EXPECT_EQ(outcome, AlignmentOutcome::kOk);
}

TEST_F(Win32FrontEndTest, ClosingTheWindowStopsTheRunAtTheNextFile) {
  static const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
  } cases[] = {
      {"WM_CLOSE", WM_CLOSE, 0},
      {"Escape", WM_KEYDOWN, VK_ESCAPE},
      {"close command", WM_SYSCOMMAND, SC_CLOSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dst);
    platform.stopRequested = false;
    outcome = AlignmentOutcome::kAborted;
    workRuns = 0;
    WriteTree(40);
    Win32FrontEnd frontEnd(platform, Module());
    bool stillShown = false;
    Watch watch([&] {
      HWND window = frontEnd.progressWindow();
      if (window == nullptr || Copied() < 3) return true;
      PostMessageW(window, c.message, c.wParam, 0);
      // Handled at once, as by the transfer's next pump (the key goes through the dialog's
      // keyboard handling there); the window stays until the run, asked to stop, ends it.
      frontEnd.PumpMessages();
      stillShown = platform.stopRequested && IsWindowVisible(window);
      return false;
    });
    Align(frontEnd);
    EXPECT_FALSE(watch.timedOut);

    EXPECT_TRUE(platform.stopRequested);
    EXPECT_TRUE(stillShown);
    // The work ran and was stopped, rather than never having started.
    EXPECT_EQ(workRuns, 1);
    EXPECT_EQ(outcome, AlignmentOutcome::kAborted);
    EXPECT_LT(Copied(), 40u);
  }
}

// A stop request while a box is open ends the box at once, whether a signal handler or a
// console event noted it or the session's end reached a window of the thread; the run then ends
// as it would have: the mismatch stays a mismatch, a transfer stops at the next file.
TEST_F(Win32FrontEndTest, StopRequestEndsTheOpenBox) {
  enum class Box { kUsage, kDataCorrupted, kAbout };
  enum class Stop { kRequest, kQueryEndSession, kEndSession };
  static const struct {
    const char* name;
    Box box;
    Stop stop;
    std::optional<AlignmentOutcome> expected;  // none: no work runs
  } cases[] = {
      {"usage box, stop request", Box::kUsage, Stop::kRequest, std::nullopt},
      {"usage box, WM_QUERYENDSESSION", Box::kUsage, Stop::kQueryEndSession, std::nullopt},
      {"Data corrupted!, stop request", Box::kDataCorrupted, Stop::kRequest,
       AlignmentOutcome::kFingerprintMismatch},
      {"Data corrupted!, WM_ENDSESSION", Box::kDataCorrupted, Stop::kEndSession,
       AlignmentOutcome::kFingerprintMismatch},
      {"About box, stop request", Box::kAbout, Stop::kRequest, AlignmentOutcome::kAborted},
      {"About box, WM_QUERYENDSESSION", Box::kAbout, Stop::kQueryEndSession,
       AlignmentOutcome::kAborted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dst);
    platform.stopRequested = false;
    outcome = AlignmentOutcome::kAborted;
    workRuns = 0;
    WriteTree(c.box == Box::kDataCorrupted ? 2 : 30);
    if (c.box == Box::kDataCorrupted) {
      WriteFile(src + "/fgprint.txt", "1");
    } else {
      fs::remove(src + "/fgprint.txt");
    }
    Win32FrontEnd frontEnd(platform, Module());
    const std::wstring caption = c.box == Box::kAbout ? Wide(AboutDialog::kCaption) : L"corvata";
    HWND box = nullptr;
    bool posted = false;
    ULONGLONG stoppedAt = 0, hiddenAfter = 0;
    Watch watch([&] {
      if (c.box == Box::kAbout && !posted) {
        HWND window = frontEnd.progressWindow();
        if (window == nullptr || Copied() < 3) return true;
        PostMessageW(window, WM_SYSCOMMAND, ProgressView::kAboutCommand, 0);
        posted = true;
        return true;
      }
      if (box == nullptr) {
        box = FindDialog(caption);
        if (box == nullptr) return true;
        stoppedAt = GetTickCount64();
        if (c.stop == Stop::kRequest) {
          platform.stopRequested = true;
        } else if (c.stop == Stop::kQueryEndSession) {
          SendMessageW(box, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        } else {
          SendMessageW(box, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        }
        return true;
      }
      // Until the box has gone; the watch ends it after a while if it never goes.
      if (IsWindow(box) && IsWindowVisible(box)) return true;
      hiddenAfter = GetTickCount64() - stoppedAt;
      return false;
    });
    if (c.box == Box::kUsage) {
      frontEnd.ShowMessage("Usare: corvata\n", MessageIcon::kInformation);
    } else {
      Align(frontEnd);
    }
    const ULONGLONG closedAfter = GetTickCount64() - stoppedAt;
    EXPECT_FALSE(watch.timedOut);
    ASSERT_NE(box, nullptr);
    // Wine takes about two seconds to take a box off an X display without a window manager,
    // however the box was closed; the watch would end it after fifteen.
    EXPECT_LT(closedAfter, 8000u) << hiddenAfter;
    EXPECT_FALSE(IsWindow(box));
    EXPECT_TRUE(platform.stopRequested);
    if (c.expected) {
      EXPECT_EQ(outcome, *c.expected);
    } else {
      EXPECT_EQ(workRuns, 0);
    }
    if (c.box == Box::kAbout) {
      EXPECT_LT(Copied(), 30u);
    }
  }
}

// With the window, an abort is a line on standard error (where a script that redirected it reads
// it), as on a console, and no box is shown for it.
TEST_F(Win32FrontEndTest, AnAbortGoesToStandardErrorWithoutABox) {
  fs::remove_all(src);
  Win32FrontEnd frontEnd(platform, Module());
  bool seen = false;
  Watch watch([&] {
    HWND box = FindDialog(L"corvata");
    if (box == nullptr) return true;
    seen = true;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return false;
  });
  ASSERT_TRUE(Align(frontEnd));
  EXPECT_FALSE(seen);
  EXPECT_EQ(outcome, AlignmentOutcome::kAborted);
  EXPECT_EQ(platform.err, "Align error. Source directory " + src + " not found.\n");
}

TEST_F(Win32FrontEndTest, NoBoxIsShownOnceAStopWasRequested) {
  Win32FrontEnd frontEnd(platform, Module());
  platform.stopRequested = true;
  bool seen = false;
  Watch watch([&] {
    HWND box = FindDialog(L"corvata");
    if (box == nullptr) return true;
    seen = true;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return false;
  });
  frontEnd.ShowMessage("Data corrupted!", MessageIcon::kError);
  EXPECT_FALSE(seen);
}

TEST_F(Win32FrontEndTest, EnterOnTheWindowChangesNothing) {
  WriteTree(20);
  Win32FrontEnd frontEnd(platform, Module());
  bool posted = false;
  Watch watch([&] {
    HWND window = frontEnd.progressWindow();
    if (window == nullptr || Copied() < 3) return true;
    if (!posted) {
      PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
      PostMessageW(window, WM_COMMAND, IDOK, 0);
      posted = true;
    }
    return !posted;
  });
  Align(frontEnd);
  EXPECT_FALSE(platform.stopRequested);
  EXPECT_EQ(outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(Copied(), 20u);
}

// The alignment mode runs no work and ends aborted when the view cannot be opened, so that the
// program ends with 3.
TEST_F(Win32FrontEndTest, WithoutItsTemplateTheWindowFailsAndTheWorkNeverRuns) {
  WriteTree(2);
  // A module that holds none of the program's resources.
  Win32FrontEnd frontEnd(platform, GetModuleHandleW(L"kernel32.dll"));
  std::vector<Child> children;
  Watch watch([&] {
    HWND box = FindDialog(L"corvata");
    if (box == nullptr) return true;
    children = ChildrenOf(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return false;
  });
  EXPECT_FALSE(Align(frontEnd));
  EXPECT_FALSE(watch.timedOut);
  bool textShown = false;
  for (const Child& child : children) {
    textShown |= child.text == L"The progress window cannot be opened.";
  }
  EXPECT_TRUE(textShown);
  EXPECT_EQ(workRuns, 0);
  EXPECT_EQ(Copied(), 0u);
  // Without a window the front end has nothing to act on.
  frontEnd.TransferStarting(2, 2);
  frontEnd.FileDone(1, true);
  frontEnd.PumpMessages();
  frontEnd.SetLabelText("x");
  EXPECT_EQ(frontEnd.LabelText(), "");
  EXPECT_EQ(frontEnd.progressWindow(), nullptr);
}

}  // namespace
}  // namespace corvata
