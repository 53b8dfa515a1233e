// The manifest's file hash: BLAKE2b with a 32-byte digest (libsodium's crypto_generichash),
// chosen over SHA-256 because it hashes a file in about two thirds of the time on the same
// machine (bench/file_hash.sh).
#ifndef CORVATA_FINGERPRINT_FILE_HASH_H_
#define CORVATA_FINGERPRINT_FILE_HASH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct crypto_generichash_blake2b_state;

namespace corvata {

inline constexpr std::size_t kFileHashSize = 32;
// The hash's name in a manifest's header.
inline constexpr char kFileHashName[] = "blake2b-256";

using FileHash = std::array<std::uint8_t, kFileHashSize>;

// A hash fed piece by piece; Finish ends it, after which it takes nothing more.
class FileHasher {
 public:
  FileHasher();
  ~FileHasher();
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  void Update(const void* data, std::size_t size);
  FileHash Finish();

 private:
  std::unique_ptr<crypto_generichash_blake2b_state> state_;
};

// The hash of bytes in one piece.
FileHash HashBytes(std::string_view bytes);

// The hash as lowercase hexadecimal digits, and back: either case is read, anything else
// (another length, a character that is no digit) gives nothing.
std::string HashToHex(const FileHash& hash);
std::optional<FileHash> HashFromHex(std::string_view hex);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_FILE_HASH_H_
