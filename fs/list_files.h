// Listing every file of a directory tree.
#ifndef CORVATA_FS_LIST_FILES_H_
#define CORVATA_FS_LIST_FILES_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace corvata {

// A directory the listing could not read, and why.
struct ListingFailure {
  std::string path;  // its full path, in the form the listed paths have
  ErrorCode error;
};

// What the listing does with a symbolic link found in the tree (the start directory itself is
// always followed: the caller named it).
enum class Links {
  kFollow,     // a link to a directory is walked; a link to anything else is listed as a file
  kAsEntries,  // every link is listed as an entry of its own, whatever it points to; none is
               // walked, so nothing outside the tree is reached
};

// Appends the full path of every file under dir to list, depth-first, each directory's entries
// in the order the file system keeps them: a subdirectory's files come at the place of its
// entry. The paths start with FullPathName(dir). Directories are never listed. With
// Links::kFollow, links to directories are walked, but never one that is already open higher up
// the same walk, so a link loop ends; regular files and links that lead to no directory (a
// dangling one included) are listed. With Links::kAsEntries every link is listed and none is
// walked. Devices, pipes and sockets are not listed.
//
// A directory that cannot be opened, examined or read to its end (the start directory included,
// when it is missing or not a directory) is returned as a failure, in the order met; the walk
// goes on, and what the directory gave before the error stays listed.
//
// With keepOut (a directory's resolved absolute path, as ResolvedPathName gives it; it need not
// exist) the walk never enters that directory below dir, however it is reached, nor follows a
// link whose resolved directory is keepOut, lies inside it or holds it: each such directory or
// link is a failure with errors().loop, and nothing of it is listed.
std::vector<ListingFailure> ListFiles(Platform& platform, std::string dir,
                                      std::vector<std::string>& list, bool recurse,
                                      Links links = Links::kFollow,
                                      const std::string& keepOut = std::string());

}  // namespace corvata

#endif  // CORVATA_FS_LIST_FILES_H_
