#include <cctype>

#include "platform/platform.h"

namespace corvata {

long TemporaryFileOwner(const std::string& name) {
  // ".corvata-PID-RANDOM.tmp"
  static const std::string kPrefix = ".corvata-";
  static const std::string kSuffix = ".tmp";
  if (name.size() < kPrefix.size() + kSuffix.size() + 3 || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return -1;
  }
  std::size_t pos = kPrefix.size();
  long pid = 0;
  std::size_t digits = 0;
  while (pos < name.size() && std::isdigit(static_cast<unsigned char>(name[pos])) && digits < 10) {
    pid = pid * 10 + (name[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0 || pos >= name.size() || name[pos] != '-') return -1;
  return pid;
}

}  // namespace corvata
