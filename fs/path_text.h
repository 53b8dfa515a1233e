// The rules for path texts, in one place: every function takes the path syntax, so that the
// Windows rules (drives, server paths, two separators) are the same code, and tested, on every
// system. Each name says whether a directory keeps its trailing separator.
#ifndef CORVATA_FS_PATH_TEXT_H_
#define CORVATA_FS_PATH_TEXT_H_

#include <optional>
#include <string>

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

// The directory part of path without its trailing separator: the text before its last
// separator, or empty when there is none or it is the first character ("/a" has no parent
// here, so a search that climbs by this function ends above the top level).
std::string ParentDirectory(const std::string& path, const PathSyntax& syntax = NativeSyntax());

// The directory part of path with its trailing separator kept: the text up to and including the
// last separator ("/" for "/a"), or empty for a bare name, which lies in the current directory.
std::string ParentDirectoryWithSeparator(const std::string& path,
                                         const PathSyntax& syntax = NativeSyntax());

// dir and name with exactly the separator between them that dir does not already end with.
std::string JoinPath(const std::string& dir, const std::string& name,
                     const PathSyntax& syntax = NativeSyntax());

// The part of the absolute path full below the absolute directory root, without a leading
// separator; nothing when full does not lie strictly below root ("/src" is not the root of
// "/srcx/f", and root itself is not below root).
std::optional<std::string> PathBelow(const std::string& root, const std::string& full,
                                     const PathSyntax& syntax = NativeSyntax());

// path with its ASCII letters in lower case, whatever the locale: two paths that differ only
// there may name one file where the file system ignores letter case.
// A relative path with each of the syntax's separators written as '/': how the program's own
// files (its manifest, journal and record) write paths below a tree, on every system.
std::string SlashSeparated(std::string path, const PathSyntax& syntax = NativeSyntax());
std::string LowerCaseAscii(std::string path);

// How an absolute path stands to an absolute directory, both folded (by FullPathName or
// ResolvedPathName): the same directory, somewhere below it, or apart. Levels are compared whole
// ("/src" does not hold "/srcx"); with the Windows syntax letters are compared without regard to
// case, as its file systems name them.
enum class Nesting { kApart, kSame, kInside };
Nesting NestingOf(const std::string& path, const std::string& dir,
                  const PathSyntax& syntax = NativeSyntax());

// The absolute form of path as the system reaches it: its longest leading part that exists is
// resolved by the system (symbolic links, "." and ".."), and the levels after it, which do not
// exist yet, are added and folded as FullPathName does. When nothing of it can be resolved, its
// FullPathName. Empty when path is empty.
std::string ResolvedPathName(Platform& platform, const std::string& path,
                             const PathSyntax& syntax = NativeSyntax());

// ResolvedPathName with the existing part named by the system's StablePathName: the same for
// every way of reaching one directory, drive letters included.
std::string StablePathNameOf(Platform& platform, const std::string& path,
                             const PathSyntax& syntax = NativeSyntax());

}  // namespace corvata

#endif  // CORVATA_FS_PATH_TEXT_H_
