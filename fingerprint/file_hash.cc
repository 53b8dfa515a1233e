#include "fingerprint/file_hash.h"

namespace corvata {

void FileHasher::Update(const void* data, std::size_t size) { state_.Update(data, size); }

FileHash FileHasher::Finish() {
  FileHash hash{};
  state_.Finish(hash.data());
  return hash;
}

FileHash HashBytes(std::string_view bytes) {
  FileHasher hasher;
  hasher.Update(bytes.data(), bytes.size());
  return hasher.Finish();
}

std::string HashToHex(const FileHash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * hash.size());
  for (std::uint8_t byte : hash) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xf];
  }
  return hex;
}

std::optional<FileHash> HashFromHex(std::string_view hex) {
  if (hex.size() != 2 * kFileHashSize) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  FileHash hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    hash[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return hash;
}

}  // namespace corvata
