#include "align/staged_names.h"

#include <charconv>
#include <cstdio>

namespace corvata {
namespace {

constexpr std::size_t kRandomDigits = 16;
constexpr std::string_view kEnd = ".tmp";

// The start of name (up to its random part) and that part as a number, when name ends in 16
// lower-case hexadecimal digits and ".tmp".
bool Split(std::string_view name, std::string_view* start, std::uint64_t* number) {
  if (name.size() < kRandomDigits + kEnd.size() || !name.ends_with(kEnd)) return false;
  const std::string_view digits =
      name.substr(name.size() - kEnd.size() - kRandomDigits, kRandomDigits);
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  std::from_chars(digits.data(), digits.data() + digits.size(), *number, 16);
  *start = name.substr(0, name.size() - kEnd.size() - kRandomDigits);
  return true;
}

}  // namespace

std::uint32_t StagedNames::Add(std::string_view name) {
  const auto index = static_cast<std::uint32_t>(numbers_.size());
  std::string_view start;
  std::uint64_t number = 0;
  if (Split(name, &start, &number) && (!start_ || start == *start_)) {
    if (!start_) start_.emplace(start);
    numbers_.push_back(number);
    whole_.push_back(false);
    return index;
  }
  numbers_.push_back(others_.size());
  whole_.push_back(true);
  others_.Add(name);
  return index;
}

std::string StagedNames::operator[](std::uint32_t index) const {
  if (whole_[index]) return std::string(others_[numbers_[index]]);
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(numbers_[index]));
  return *start_ + digits + std::string(kEnd);
}

}  // namespace corvata
