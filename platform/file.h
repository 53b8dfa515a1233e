// An open file that closes itself: the owner of a Handle from one of the Platform's file calls.
// The destructor ignores the close's result, which is right for a file that was only read; a
// written file is closed with Close(), whose error the caller must see.
#ifndef CORVATA_PLATFORM_FILE_H_
#define CORVATA_PLATFORM_FILE_H_

#include <string>

#include "platform/owned_handle.h"
#include "platform/platform.h"

namespace corvata {

struct FileCloser {
  static ErrorCode Close(Platform& platform, Handle file) { return platform.Close(file); }
};

class File : public OwnedHandle<FileCloser> {
 public:
  using OwnedHandle::OwnedHandle;

  // The Platform's opening calls, with the file owned by *file on success (untouched otherwise).
  static ErrorCode OpenForReading(Platform& platform, const std::string& path, File* file);
  static ErrorCode OpenForWriting(Platform& platform, const std::string& path, File* file);
  static ErrorCode OpenExclusiveLog(Platform& platform, const std::string& path, File* file);
  static ErrorCode LockFileIn(Platform& platform, const std::string& dir, const std::string& name,
                              bool create, File* file);
};

}  // namespace corvata

#endif  // CORVATA_PLATFORM_FILE_H_
