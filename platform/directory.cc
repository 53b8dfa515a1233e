#include "platform/directory.h"

#include <utility>

namespace corvata {

Directory::Directory(Directory&& other) noexcept
    : platform_(other.platform_), handle_(std::exchange(other.handle_, kNoHandle)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    Close();
    platform_ = other.platform_;
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

void Directory::Close() {
  if (handle_ != kNoHandle) platform_->CloseDirectory(std::exchange(handle_, kNoHandle));
}

ErrorCode Directory::Open(Platform& platform, const std::string& path, Directory* dir) {
  Handle handle = kNoHandle;
  if (ErrorCode error = platform.OpenDirectory(path, &handle)) return error;
  *dir = Directory(platform, handle);
  return 0;
}

ErrorCode Directory::OpenAt(const std::string& name, Directory* dir) const {
  Handle handle = kNoHandle;
  if (ErrorCode error = platform_->OpenDirectoryAt(handle_, name, &handle)) return error;
  *dir = Directory(*platform_, handle);
  return 0;
}

}  // namespace corvata
