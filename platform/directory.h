// An open directory that closes itself: the owner of a Handle from OpenDirectory or
// OpenDirectoryAt (nothing is lost when closing a directory fails).
#ifndef CORVATA_PLATFORM_DIRECTORY_H_
#define CORVATA_PLATFORM_DIRECTORY_H_

#include <string>

#include "platform/owned_handle.h"
#include "platform/platform.h"

namespace corvata {

struct DirectoryCloser {
  static ErrorCode Close(Platform& platform, Handle dir) { return platform.CloseDirectory(dir); }
};

class Directory : public OwnedHandle<DirectoryCloser> {
 public:
  using OwnedHandle::OwnedHandle;

  // Platform::OpenDirectory, with the directory owned by *dir on success (untouched otherwise).
  static ErrorCode Open(Platform& platform, const std::string& path, Directory* dir);
  // Platform::OpenDirectoryAt on this open directory.
  ErrorCode OpenAt(const std::string& name, Directory* dir) const;
};

}  // namespace corvata

#endif  // CORVATA_PLATFORM_DIRECTORY_H_
