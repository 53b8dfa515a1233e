// Reading the first line of a small text file (vs.txt, fgprint.txt), or a whole one.
#ifndef CORVATA_FS_TEXT_FILE_H_
#define CORVATA_FS_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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

}  // namespace corvata

#endif  // CORVATA_FS_TEXT_FILE_H_
