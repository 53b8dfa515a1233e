// Listing every file of a directory tree.
#ifndef CORVATA_FS_LIST_FILES_H_
#define CORVATA_FS_LIST_FILES_H_

#include <functional>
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

// Appends to list the path (from FullPathName(dir)) of every file under dir, depth-first in the
// file system's order; directories, devices, pipes and sockets, and the program's own entries
// (IsProgramEntryName, at any depth) are left out. kFollow walks links
// to directories, never one already open higher up; kAsEntries lists every link and walks none.
// With keepOut (a resolved absolute path, as ResolvedPathName gives it) the walk never enters
// that directory nor follows a link whose directory is it, lies inside it or holds it. Each
// directory that cannot be opened or read to its end (the start too), and each one kept out
// (errors().loop), is a failure, in the order met; the walk goes on, and what a directory
// gave before its error stays listed. With irregular, the paths of the pipes, sockets and
// devices left out (and, with kFollow, of links to them) are appended there.
std::vector<ListingFailure> ListFiles(Platform& platform, std::string dir,
                                      std::vector<std::string>& list, bool recurse,
                                      Links links = Links::kFollow,
                                      const std::string& keepOut = std::string(),
                                      std::vector<std::string>* irregular = nullptr);

// What the listing hands each file's path to, one at a time, in place of a list: a caller that
// keeps a large tree compactly (fs/path_table.h) keeps no string of each.
using ListedFile = std::function<void(std::string&& path)>;

// ListFiles, each regular file's path given to listed as it is met instead of appended.
std::vector<ListingFailure> ListFiles(Platform& platform, std::string dir, const ListedFile& listed,
                                      bool recurse, Links links = Links::kFollow,
                                      const std::string& keepOut = std::string(),
                                      std::vector<std::string>* irregular = nullptr);

}  // namespace corvata

#endif  // CORVATA_FS_LIST_FILES_H_
