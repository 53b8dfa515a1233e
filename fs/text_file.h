// Reading the first line of a small text file (vs.txt, fgprint.txt), a whole one, or a large one
// piece by piece.
#ifndef CORVATA_FS_TEXT_FILE_H_
#define CORVATA_FS_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace corvata {

// The most bytes of a file that ReadFirstLine reads: a first line longer than this is cut here.
inline constexpr std::size_t kFirstLineLimit = 4096;

// What reading the first line found.
struct FirstLine {
  ErrorCode openError = 0;  // the file could not be opened (a directory counts)
  ErrorCode readError = 0;  // it was opened, but reading it failed before the first line end
  std::string text;         // the first line without its line end; a CR before the LF is dropped
  // With keepWhole: the whole file, when it holds at most kFirstLineLimit bytes and was read to
  // its end without an error.
  std::optional<std::string> whole;
};

// Reads path up to the end of its first line or kFirstLineLimit bytes, whichever comes first, so
// that neither time nor memory depends on the size of the file. With keepWhole, a file that is
// no larger than that limit is read to its end and kept in whole: a copy of it can then be
// written from what was read, without reading the file a second time.
FirstLine ReadFirstLine(Platform& platform, const std::string& path, bool keepWhole = false);

// Files a run has read in whole, by their full path (FullPathName): a copy of one is written
// from these bytes, so that it is the very file that was read and the source is read once.
using KeptFiles = std::map<std::string, std::string>;

// The whole file at path into *text, at most limit bytes: a larger one sets *tooLarge and leaves
// *text empty, as an error does.
ErrorCode ReadWholeFile(Platform& platform, const std::string& path, std::uint64_t limit,
                        std::string* text, bool* tooLarge);

// The most bytes ReadInPieces hands over at once.
inline constexpr std::size_t kReadPieceBytes = 64 * 1024;

// Reads path from its start to its end, handing each piece read (at most kReadPieceBytes) to
// take, so that a large file is walked through without ever being whole in memory. With size,
// the size the system gives of the open file is set there before the first piece (0 when it
// cannot tell). A file of more than limit bytes sets *tooLarge and stops there, the piece past
// the limit not handed over. Returns 0, or the error of the open or of the read that failed.
ErrorCode ReadInPieces(Platform& platform, const std::string& path, std::uint64_t limit,
                       const std::function<void(std::string_view piece)>& take, bool* tooLarge,
                       std::uint64_t* size = nullptr);

}  // namespace corvata

#endif  // CORVATA_FS_TEXT_FILE_H_
