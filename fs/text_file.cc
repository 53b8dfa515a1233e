#include "fs/text_file.h"

#include <string_view>

#include "platform/file.h"

namespace corvata {

FirstLine ReadFirstLine(Platform& platform, const std::string& path) {
  FirstLine result;
  File file;
  result.openError = File::OpenForReading(platform, path, &file);
  if (result.openError != 0) return result;
  char buffer[kFirstLineLimit];
  std::size_t have = 0;
  while (have < sizeof buffer) {
    std::size_t got = 0;
    result.readError = platform.Read(file.get(), buffer + have, sizeof buffer - have, &got);
    if (result.readError != 0 || got == 0) break;
    const std::size_t end = std::string_view(buffer + have, got).find('\n');
    if (end != std::string_view::npos) {
      have += end;
      break;
    }
    have += got;
  }
  file.Close();
  result.text.assign(buffer, have);
  if (!result.text.empty() && result.text.back() == '\r') result.text.pop_back();
  return result;
}

ErrorCode ReadWholeFile(Platform& platform, const std::string& path, std::uint64_t limit,
                        std::string* text, bool* tooLarge) {
  text->clear();
  *tooLarge = false;
  File file;
  if (ErrorCode error = File::OpenForReading(platform, path, &file)) return error;
  char block[64 * 1024];
  for (;;) {
    std::size_t got = 0;
    if (ErrorCode error = platform.ReadAt(file.get(), text->size(), block, sizeof block, &got)) {
      text->clear();
      return error;
    }
    if (got == 0) return 0;
    if (text->size() + got > limit) {
      text->clear();
      *tooLarge = true;
      return 0;
    }
    text->append(block, got);
  }
}

}  // namespace corvata
