#include "fs/text_file.h"

#include <algorithm>
#include <string_view>

#include "platform/file.h"

namespace corvata {

FirstLine ReadFirstLine(Platform& platform, const std::string& path, bool keepWhole) {
  FirstLine result;
  File file;
  result.openError = File::OpenForReading(platform, path, &file);
  if (result.openError != 0) return result;
  // One byte more than the limit tells a file of the limit's size from a larger one.
  char buffer[kFirstLineLimit + 1];
  std::size_t have = 0;
  std::size_t lineEnd = std::string_view::npos;
  bool atEnd = false;
  while (have < kFirstLineLimit || (keepWhole && have < sizeof buffer)) {
    std::size_t got = 0;
    const std::size_t most = keepWhole ? sizeof buffer : kFirstLineLimit;
    result.readError = platform.Read(file.get(), buffer + have, most - have, &got);
    if (result.readError != 0) break;
    if (got == 0) {
      atEnd = true;
      break;
    }
    const std::size_t end = std::string_view(buffer + have, got).find('\n');
    if (lineEnd == std::string_view::npos && end != std::string_view::npos) lineEnd = have + end;
    have += got;
    if (lineEnd != std::string_view::npos && !keepWhole) break;
  }
  file.Close();
  if (keepWhole && atEnd && result.readError == 0 && have <= kFirstLineLimit) {
    result.whole.emplace(buffer, have);
  }
  // An error after the first line's end does not spoil the line.
  if (lineEnd != std::string_view::npos) result.readError = 0;
  result.text.assign(buffer, std::min(lineEnd, std::min(have, kFirstLineLimit)));
  if (!result.text.empty() && result.text.back() == '\r') result.text.pop_back();
  return result;
}

ErrorCode ReadWholeFile(Platform& platform, const std::string& path, std::uint64_t limit,
                        std::string* text, bool* tooLarge) {
  text->clear();
  *tooLarge = false;
  File file;
  if (ErrorCode error = File::OpenForReading(platform, path, &file)) return error;
  // Grown block by block, the text would at times take twice its size and more; one that
  // cannot be told its size, or grows, is still read in whole.
  FileInfo info;
  if (platform.StatHandle(file.get(), &info) == 0 && info.size <= limit) {
    text->reserve(static_cast<std::size_t>(info.size));
  }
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
