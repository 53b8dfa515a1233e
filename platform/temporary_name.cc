#include "platform/temporary_name.h"

#include <climits>
#include <cstdint>
#include <random>

namespace corvata {
namespace {

const std::string kPrefix = ".corvata-";
const std::string kSuffix = ".tmp";
constexpr std::size_t kRandomDigits = 16;
constexpr std::size_t kHostLimit = 63;  // a DNS label's limit, and far below any name limit

std::mt19937_64& Generator() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return random;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string RandomNamePart() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string part;
  for (int i = 0; i < 12; ++i) part += kDigits[Generator()() % 36];
  return part;
}

std::string HostNamePart(const std::string& hostName) {
  std::string part;
  for (char c : hostName.substr(0, kHostLimit)) {
    if (c >= 'A' && c <= 'Z') {
      part += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || IsDigit(c) || c == '.' || c == '-') {
      part += c;
    } else {
      part += '_';
    }
  }
  return part.empty() ? "_" : part;
}

std::string TemporaryFileName(const std::string& hostName, long pid) {
  static const char kHex[] = "0123456789abcdef";
  std::uint64_t random = Generator()();
  std::string digits(kRandomDigits, '0');
  for (std::size_t i = kRandomDigits; i-- > 0; random >>= 4) digits[i] = kHex[random & 15];
  return kPrefix + HostNamePart(hostName) + "-" + std::to_string(pid) + "-" + digits + kSuffix;
}

long TemporaryFileOwner(const std::string& name, const std::string& hostName) {
  const std::string head = kPrefix + HostNamePart(hostName) + "-";
  if (name.size() < head.size() + 2 + kRandomDigits + kSuffix.size() ||
      name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
    return -1;
  }
  // Between head and suffix: PID '-' RANDOM, nothing else.
  const std::string rest = name.substr(head.size(), name.size() - head.size() - kSuffix.size());
  if (rest.size() < 2 + kRandomDigits || rest[rest.size() - kRandomDigits - 1] != '-') return -1;
  for (std::size_t i = rest.size() - kRandomDigits; i < rest.size(); ++i) {
    if (!IsLowerHex(rest[i])) return -1;
  }
  const std::string pid = rest.substr(0, rest.size() - kRandomDigits - 1);
  // Written in decimal without a leading zero, and never 0.
  if (pid.empty() || pid.size() > 10 || pid[0] == '0') return -1;
  long long value = 0;
  for (char c : pid) {
    if (!IsDigit(c)) return -1;
    value = value * 10 + (c - '0');
  }
  return value <= LONG_MAX ? static_cast<long>(value) : -1;
}

bool IsTemporaryFileName(const std::string& name) {
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  // HOST-PID-RANDOM: the host part may hold '-' itself, the other two never.
  const std::size_t randomDash = name.rfind('-');
  if (randomDash == std::string::npos || randomDash <= kPrefix.size()) return false;
  const std::size_t pidDash = name.rfind('-', randomDash - 1);
  if (pidDash == std::string::npos || pidDash < kPrefix.size()) return false;
  const std::string host = name.substr(kPrefix.size(), pidDash - kPrefix.size());
  return !host.empty() && HostNamePart(host) == host && TemporaryFileOwner(name, host) > 0;
}

bool IsProgramEntryName(const std::string& name) {
  return name == kLockFileName || name == kJournalFileName || name == kRemovedFolderName ||
         name == kPlacedRecordName || IsTemporaryFileName(name);
}

}  // namespace corvata
