// An open directory that closes itself: the owner of a Handle from OpenDirectory or
// OpenDirectoryAt. Move-only; the destructor closes it (nothing is lost when closing a directory
// fails, so the result is not kept).
#ifndef CORVATA_PLATFORM_DIRECTORY_H_
#define CORVATA_PLATFORM_DIRECTORY_H_

#include <string>

#include "platform/platform.h"

namespace corvata {

class Directory {
 public:
  Directory() = default;  // owns nothing
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;  // closes the directory this one owned
  ~Directory() { Close(); }

  // Platform::OpenDirectory, with the directory owned by *dir on success (untouched otherwise).
  static ErrorCode Open(Platform& platform, const std::string& path, Directory* dir);
  // Platform::OpenDirectoryAt on this open directory.
  ErrorCode OpenAt(const std::string& name, Directory* dir) const;

  bool isOpen() const { return handle_ != kNoHandle; }
  Handle get() const { return handle_; }
  void Close();

 private:
  Directory(Platform& platform, Handle handle) : platform_(&platform), handle_(handle) {}

  Platform* platform_ = nullptr;
  Handle handle_ = kNoHandle;
};

}  // namespace corvata

#endif  // CORVATA_PLATFORM_DIRECTORY_H_
