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
// in the order the file system keeps them (a subdirectory's files at the place of its entry),
// each path starting with FullPathName(dir); directories, devices, pipes and sockets are not
// listed. With Links::kFollow links to directories are walked, but never one already open higher
// up the walk, so a loop ends; files and links to no directory (dangling ones) are listed. With
// Links::kAsEntries every link is listed and none is walked. With keepOut (a resolved absolute
// path, as ResolvedPathName gives it; it need not exist) the walk never enters that directory,
// however reached, nor follows a link whose directory is it, lies inside it or holds it.
// A directory that cannot be opened, examined or read to its end (the start included, when it is
// missing or not a directory), and each one kept out (errors().loop), is returned as a failure in
// the order met; the walk goes on, and what a directory gave before its error stays listed.
std::vector<ListingFailure> ListFiles(Platform& platform, std::string dir,
                                      std::vector<std::string>& list, bool recurse,
                                      Links links = Links::kFollow,
                                      const std::string& keepOut = std::string());

}  // namespace corvata

#endif  // CORVATA_FS_LIST_FILES_H_
