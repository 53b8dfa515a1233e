// What the copy tests share: random contents, a directory's entries, and a platform without the
// kernel's copy path.
#ifndef CORVATA_ALIGN_REPLACE_FILE_TEST_SUPPORT_H_
#define CORVATA_ALIGN_REPLACE_FILE_TEST_SUPPORT_H_

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"

namespace corvata::testing {

inline std::string RandomBytes(std::size_t size) {
  std::mt19937 random(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Every entry of dir, hidden ones included, by name: what a failed copy must not add to.
inline std::vector<std::string> EntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Pretends that the kernel has no copy path for these files, with the given error.
class NoKernelCopy : public ForwardingPlatform {
 public:
  NoKernelCopy(Platform& target, ErrorCode error) : ForwardingPlatform(target), error_(error) {}
  ErrorCode CopyInKernel(Handle a, Handle b, std::uint64_t size) override {
    if (error_ == 0) return real().CopyInKernel(a, b, size);
    ++refused;
    return error_;
  }
  int refused = 0;

 private:
  ErrorCode error_;
};

}  // namespace corvata::testing

#endif  // CORVATA_ALIGN_REPLACE_FILE_TEST_SUPPORT_H_
