// The manifest's file hash: BLAKE2b with a 32-byte digest (the bytes of libsodium's
// crypto_generichash and of b2sum -l 256), chosen over SHA-256 because it hashes a file in about
// a third of the time on the same machine (bench/file_hash.sh).
#ifndef CORVATA_FINGERPRINT_FILE_HASH_H_
#define CORVATA_FINGERPRINT_FILE_HASH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fingerprint/blake2b.h"

namespace corvata {

inline constexpr std::size_t kFileHashSize = 32;
// The hash's name in a manifest's header.
inline constexpr char kFileHashName[] = "blake2b-256";

using FileHash = std::array<std::uint8_t, kFileHashSize>;

// A hash fed piece by piece; Finish ends it, after which it takes nothing more.
class FileHasher {
 public:
  FileHasher() = default;
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  void Update(const void* data, std::size_t size);
  FileHash Finish();

 private:
  Blake2b state_{kFileHashSize};
};

// The hash of bytes in one piece.
FileHash HashBytes(std::string_view bytes);

// The hash as lowercase hexadecimal digits, and back: either case is read, anything else
// (another length, a character that is no digit) gives nothing.
std::string HashToHex(const FileHash& hash);
std::optional<FileHash> HashFromHex(std::string_view hex);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FILE_HASH_H_
