// Reading the first line of a small text file (vs.txt, fgprint.txt), or a whole one.
#ifndef CORVATA_FS_TEXT_FILE_H_
#define CORVATA_FS_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace corvata {

// The most bytes of a file that ReadFirstLine reads: a first line longer than this is cut here.
inline constexpr std::size_t kFirstLineLimit = 4096;

// What reading the first line found.
struct FirstLine {
  ErrorCode openError = 0;  // the file could not be opened (a directory counts)
  ErrorCode readError = 0;  // it was opened, but reading it failed before the first line end
  std::string text;         // the first line without its line end; a CR before the LF is dropped
};

// Reads path up to the end of its first line or kFirstLineLimit bytes, whichever comes first, so
// that neither time nor memory depends on the size of the file.
FirstLine ReadFirstLine(Platform& platform, const std::string& path);

// The whole file at path into *text, at most limit bytes: a larger one sets *tooLarge and leaves
// *text empty, as an error does.
ErrorCode ReadWholeFile(Platform& platform, const std::string& path, std::uint64_t limit,
                        std::string* text, bool* tooLarge);

}  // namespace corvata

#endif  // CORVATA_FS_TEXT_FILE_H_
