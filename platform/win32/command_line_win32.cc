#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/win32/command_line.h"

namespace corvata {

std::string CommandLineTail(const std::string& commandLine) {
  std::size_t i = 0;
  bool quoted = false;
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (i < commandLine.size() && (quoted || !blank(commandLine[i]))) {
    if (commandLine[i] == '"') quoted = !quoted;
    ++i;
  }
  while (i < commandLine.size() && blank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

std::string ProcessCommandLineTail() {
  const wchar_t* wide = ::GetCommandLineW();
  if (wide == nullptr) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(n) - 1);  // the terminator
  return CommandLineTail(text);
}

}  // namespace corvata
