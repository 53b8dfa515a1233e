#include "platform/temporary_name.h"

#include <cctype>
#include <random>

namespace corvata {
namespace {

const std::string kPrefix = ".corvata-";
const std::string kSuffix = ".tmp";

}  // namespace

std::string RandomNamePart() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string part;
  for (int i = 0; i < 12; ++i) part += kDigits[random() % 36];
  return part;
}

std::string TemporaryFileName(long pid) {
  return kPrefix + std::to_string(pid) + "-" + RandomNamePart() + kSuffix;
}

long TemporaryFileOwner(const std::string& name) {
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
