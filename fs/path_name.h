// A path text taken apart into drive, directory, name and extension, the way the C runtime's
// _splitpath does after enclosing double quotes are removed and the directory's separators are
// made the preferred one. Nothing is cut: a part may be as long as the text.
#ifndef CORVATA_FS_PATH_NAME_H_
#define CORVATA_FS_PATH_NAME_H_

#include <string>

#include "fs/path_syntax.h"
#include "platform/platform.h"

namespace corvata {

class PathName {
 public:
  explicit PathName(std::string path, const PathSyntax& syntax = NativeSyntax());

  // drive followed directly by directory: for "/dst/sub/a.txt" it is "/dst/sub/".
  std::string DirectoryPart() const { return drive + directory; }
  // True when an entry named DirectoryPart() exists; false for an empty directory part.
  bool DirectoryExists(Platform& platform) const;

  // Makes sure directory d exists, creating missing parents from the top down: 0 when d (or
  // anything of that name) exists at the end, else the error of the creation that failed
  // (accessDenied for a level that may not be made; notFound when a level's parent could not be
  // made or found). The levels made before a failure stay. Uses no field of the object.
  static ErrorCode MakeDirectoryTree(Platform& platform, std::string d,
                                     const PathSyntax& syntax = NativeSyntax());

  std::string fullPath;   // the text as given, unchanged
  std::string drive;      // "C:" or empty
  std::string directory;  // up to and including the last separator, separators made preferred
  std::string name;       // after the directory, without the extension
  std::string extension;  // without its dot; empty whenever name is empty
  bool isRelative = false;  // directory is not empty and does not start with a separator
};

}  // namespace corvata

#endif  // CORVATA_FS_PATH_NAME_H_
