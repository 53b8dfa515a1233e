#include "fingerprint/file_hash.h"

#include <sodium.h>

#include <cstdlib>

namespace corvata {
namespace {

// sodium_init picks the fastest implementation the processor allows; it may be called from
// several threads, and again.
void InitSodium() {
  static const int ready = sodium_init();
  // Only a library that cannot start at all fails here (no random source); the hash needs none,
  // but a library in that state is not one to trust.
  if (ready < 0) std::abort();
}

}  // namespace

FileHasher::FileHasher() : state_(new crypto_generichash_blake2b_state) {
  InitSodium();
  crypto_generichash_blake2b_init(state_.get(), nullptr, 0, kFileHashSize);
}

FileHasher::~FileHasher() = default;

void FileHasher::Update(const void* data, std::size_t size) {
  crypto_generichash_blake2b_update(state_.get(), static_cast<const unsigned char*>(data), size);
}

FileHash FileHasher::Finish() {
  FileHash hash{};
  crypto_generichash_blake2b_final(state_.get(), hash.data(), hash.size());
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
