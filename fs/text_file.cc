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
  std::uint64_t size = 0;
  // Grown block by block, the text would at times take twice its size and more; one that
  // cannot be told its size, or grows, is still read in whole.
  const ErrorCode error = ReadInPieces(
      platform, path, limit,
      [&](std::string_view piece) {
        if (text->empty() && size <= limit) text->reserve(static_cast<std::size_t>(size));
        text->append(piece);
      },
      tooLarge, &size);
  if (error != 0 || *tooLarge) *text = std::string();
  return error;
}

ErrorCode ReadInPieces(Platform& platform, const std::string& path, std::uint64_t limit,
                       const std::function<void(std::string_view piece)>& take, bool* tooLarge,
                       std::uint64_t* size) {
  *tooLarge = false;
  File file;
  if (ErrorCode error = File::OpenForReading(platform, path, &file)) return error;
  if (size != nullptr) {
    FileInfo info;
    *size = platform.StatHandle(file.get(), &info) == 0 ? info.size : 0;
  }
  char block[kReadPieceBytes];
  for (std::uint64_t read = 0;;) {
    std::size_t got = 0;
    if (ErrorCode error = platform.ReadAt(file.get(), read, block, sizeof block, &got)) {
      return error;
    }
    if (got == 0) return 0;
    if (read + got > limit) {
      *tooLarge = true;
      return 0;
    }
    read += got;
    take(std::string_view(block, got));
  }
}

}  // namespace corvata
