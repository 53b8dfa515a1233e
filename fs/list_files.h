// Listing every file of a directory tree.
#ifndef CORVATA_FS_LIST_FILES_H_
#define CORVATA_FS_LIST_FILES_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace corvata {

// Appends the full path of every file under dir to list, depth-first, each directory's entries
// in the order the file system keeps them: a subdirectory's files come at the place of its
// entry. The paths start with FullPathName(dir). Directories are never listed; links to
// directories are walked, but never one that is already open higher up the same walk, so a link
// loop ends. Regular files and links that lead to no directory (a dangling one included) are
// listed; devices, pipes and sockets are not. A directory that cannot be read adds nothing, and
// the walk goes on. Nothing is reported.
void ListFiles(Platform& platform, std::string dir, std::vector<std::string>& list,
               bool recurse);

}  // namespace corvata

#endif  // CORVATA_FS_LIST_FILES_H_
