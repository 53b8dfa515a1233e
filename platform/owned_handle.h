// The one owner of a platform handle, closed by Closer::Close(platform, handle) when the owner
// goes. Move-only. File and Directory are this owner with their own opening calls.
#ifndef CORVATA_PLATFORM_OWNED_HANDLE_H_
#define CORVATA_PLATFORM_OWNED_HANDLE_H_

#include <utility>

#include "platform/platform.h"

namespace corvata {

template <typename Closer>
class OwnedHandle {
 public:
  OwnedHandle() = default;  // owns nothing
  // Takes over handle, open on platform (kNoHandle: owns nothing).
  OwnedHandle(Platform& platform, Handle handle) : platform_(&platform), handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept
      : platform_(other.platform_), handle_(std::exchange(other.handle_, kNoHandle)) {}
  // Closes what this one owned first.
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      platform_ = other.platform_;
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  // Closes the handle and ignores the result: right for what was only read.
  ~OwnedHandle() { Close(); }

  bool isOpen() const { return handle_ != kNoHandle; }
  Handle get() const { return handle_; }
  // The platform of the handle; null for an owner that never held one.
  Platform* platform() const { return platform_; }
  // Gives up the handle without closing it; the caller closes it.
  Handle release() { return std::exchange(handle_, kNoHandle); }
  // 0, or the error of the close (for a written file, where a delayed write error shows); owns
  // nothing afterwards, whatever the result. 0 when it owned nothing.
  ErrorCode Close() {
    if (handle_ == kNoHandle) return 0;
    return Closer::Close(*platform_, std::exchange(handle_, kNoHandle));
  }

 private:
  Platform* platform_ = nullptr;
  Handle handle_ = kNoHandle;
};

}  // namespace corvata

#endif  // CORVATA_PLATFORM_OWNED_HANDLE_H_
