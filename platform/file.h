// An open file that closes itself: the owner of a Handle from one of the Platform's file calls.
// Move-only; the destructor closes the file and ignores the result, which is right for a file
// that was only read. A written file is closed with Close(), whose error the caller must see
// (a delayed write error shows only there).
#ifndef CORVATA_PLATFORM_FILE_H_
#define CORVATA_PLATFORM_FILE_H_

#include <string>

#include "platform/platform.h"

namespace corvata {

class File {
 public:
  File() = default;  // owns nothing
  // Takes over handle, an open file of platform (kNoHandle: owns nothing).
  File(Platform& platform, Handle handle) : platform_(&platform), handle_(handle) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;  // closes the file this one owned
  ~File() { Close(); }

  // The Platform's opening calls, with the file owned by *file on success (untouched otherwise).
  static ErrorCode OpenForReading(Platform& platform, const std::string& path, File* file);
  static ErrorCode OpenForWriting(Platform& platform, const std::string& path, File* file);
  static ErrorCode OpenExclusiveLog(Platform& platform, const std::string& path, File* file);

  bool isOpen() const { return handle_ != kNoHandle; }
  Handle get() const { return handle_; }
  // The platform of the file; null for a File that never owned one.
  Platform* platform() const { return platform_; }
  // Gives up the handle without closing it; the caller closes it.
  Handle release();
  // Closes the file: 0, or the error of the close; the File owns nothing afterwards, whatever the
  // result. 0 when it owned nothing.
  ErrorCode Close();

 private:
  Platform* platform_ = nullptr;
  Handle handle_ = kNoHandle;
};

}  // namespace corvata

#endif  // CORVATA_PLATFORM_FILE_H_
