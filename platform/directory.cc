#include "platform/directory.h"

namespace corvata {

ErrorCode Directory::Open(Platform& platform, const std::string& path, Directory* dir) {
  Handle handle = kNoHandle;
  if (ErrorCode error = platform.OpenDirectory(path, &handle)) return error;
  *dir = Directory(platform, handle);
  return 0;
}

ErrorCode Directory::OpenAt(const std::string& name, Directory* dir) const {
  Handle handle = kNoHandle;
  if (ErrorCode error = platform()->OpenDirectoryAt(get(), name, &handle)) return error;
  *dir = Directory(*platform(), handle);
  return 0;
}

}  // namespace corvata
