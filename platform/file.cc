#include "platform/file.h"

#include <utility>

namespace corvata {

File::File(File&& other) noexcept
    : platform_(other.platform_), handle_(std::exchange(other.handle_, kNoHandle)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    platform_ = other.platform_;
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

Handle File::release() { return std::exchange(handle_, kNoHandle); }

ErrorCode File::Close() {
  if (handle_ == kNoHandle) return 0;
  return platform_->Close(std::exchange(handle_, kNoHandle));
}

namespace {

template <typename Open>
ErrorCode OpenOwned(Platform& platform, File* file, Open open) {
  Handle handle = kNoHandle;
  if (ErrorCode error = open(&handle)) return error;
  *file = File(platform, handle);
  return 0;
}

}  // namespace

ErrorCode File::OpenForReading(Platform& platform, const std::string& path, File* file) {
  return OpenOwned(platform, file, [&](Handle* h) { return platform.OpenForReading(path, h); });
}

ErrorCode File::OpenForWriting(Platform& platform, const std::string& path, File* file) {
  return OpenOwned(platform, file, [&](Handle* h) { return platform.OpenForWriting(path, h); });
}

ErrorCode File::OpenExclusiveLog(Platform& platform, const std::string& path, File* file) {
  return OpenOwned(platform, file, [&](Handle* h) { return platform.OpenExclusiveLog(path, h); });
}

}  // namespace corvata
