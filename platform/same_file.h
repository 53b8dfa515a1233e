// Whether two names, or two descriptions, are of one file on this machine: the device and inode
// on POSIX, the volume serial and file index on Windows (both filled into FileInfo).
#ifndef CORVATA_PLATFORM_SAME_FILE_H_
#define CORVATA_PLATFORM_SAME_FILE_H_

#include <string>

#include "platform/platform.h"

namespace corvata {

// True when a and b describe one file. A description without an identity (a file the system
// could not open to say) is no file's.
bool SameFile(const FileInfo& a, const FileInfo& b);

// True when paths a and b both exist and lead to one file, links not followed (on a file system
// that ignores letter case, two spellings of one name are one file).
bool IsSameFile(Platform& platform, const std::string& a, const std::string& b);

}  // namespace corvata

#endif  // CORVATA_PLATFORM_SAME_FILE_H_
