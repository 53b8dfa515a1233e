#include "fs/text_file.h"

namespace corvata {

FirstLine ReadFirstLine(Platform& platform, const std::string& path) {
  FirstLine result;
  Handle file = kNoHandle;
  result.openError = platform.OpenForReading(path, &file);
  if (result.openError != 0) return result;
  char buffer[4096];
  for (;;) {
    std::size_t got = 0;
    result.readError = platform.Read(file, buffer, sizeof buffer, &got);
    if (result.readError != 0 || got == 0) break;
    std::string_view chunk(buffer, got);
    std::size_t end = chunk.find('\n');
    result.text.append(chunk.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  platform.Close(file);
  if (!result.text.empty() && result.text.back() == '\r') result.text.pop_back();
  return result;
}

}  // namespace corvata
