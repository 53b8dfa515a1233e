// Listing every file of a directory tree, and the absolute form of a path.
#ifndef CORVATA_FS_LIST_FILES_H_
#define CORVATA_FS_LIST_FILES_H_

#include <string>
#include <vector>

#include "fs/path_syntax.h"
#include "platform/platform.h"

namespace corvata {

// The absolute form of path, formed lexically against the directory cwd (itself absolute): "."
// and ".." levels are resolved, repeated separators folded, separators made preferred and a
// trailing separator dropped (except on a root). No symbolic link is resolved. With the Windows
// syntax a path may start with a drive ("C:\a", "C:a"), a root ("\a", which takes cwd's drive)
// or a server ("\\srv\share\a").
std::string FullPathName(const std::string& path, const std::string& cwd,
                         const PathSyntax& syntax = NativeSyntax());

// The same against the process's current directory; empty when path is empty or the current
// directory cannot be known.
std::string FullPathName(Platform& platform, const std::string& path,
                         const PathSyntax& syntax = NativeSyntax());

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
