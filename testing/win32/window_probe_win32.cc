#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <thread>
#include <vector>

#include "testing/win32/window_probe.h"
#include "platform/win32/utf8.h"

namespace corvata {
namespace {

std::wstring TextOf(HWND window) {
  int n = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = ::GetWindowTextW(window, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return text;
}

struct Search {
  std::wstring caption;
  std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (::IsWindowVisible(window) && TextOf(window) == search->caption) {
    search->found.push_back(window);
  }
  return TRUE;
}

std::vector<HWND> WindowsCaptioned(const std::string& caption) {
  Search search{Widen(caption), {}};
  ::EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The static control that holds a message box's text.
constexpr int kMessageBoxText = 0xFFFF;

}  // namespace

std::optional<std::string> CloseBoxCaptioned(const std::string& caption,
                                             std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<HWND> found = WindowsCaptioned(caption);
    if (!found.empty()) {
      HWND box = found.front();
      std::wstring text;
      if (HWND label = ::GetDlgItem(box, kMessageBoxText)) text = TextOf(label);
      ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return Narrow(text);
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int CountWindowsCaptioned(const std::string& caption) {
  return static_cast<int>(WindowsCaptioned(caption).size());
}

}  // namespace corvata
