#include "platform/file.h"

#include <utility>

namespace corvata {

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

ErrorCode File::LockFileIn(Platform& platform, const std::string& dir, const std::string& name,
                           bool create, File* file) {
  return OpenOwned(platform, file,
                   [&](Handle* h) { return platform.LockFileIn(dir, name, create, h); });
}

ErrorCode File::OpenExclusiveLog(Platform& platform, const std::string& path, File* file) {
  return OpenOwned(platform, file, [&](Handle* h) { return platform.OpenExclusiveLog(path, h); });
}

}  // namespace corvata
