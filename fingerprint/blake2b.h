// BLAKE2b (RFC 7693) unkeyed, with a digest of 1 to 64 bytes, fed piece by piece. The plain
// 64-bit code that compilers turn into the fastest loop on current processors: about twice
// the speed of libsodium's vector code here (bench/file_hash.sh), and the same bytes.
#ifndef CORVATA_FINGERPRINT_BLAKE2B_H_
#define CORVATA_FINGERPRINT_BLAKE2B_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvata {

class Blake2b {
 public:
  // digestSize is clamped to 1..64.
  explicit Blake2b(std::size_t digestSize);
  void Update(const void* data, std::size_t size);
  // Writes the digest's digestSize bytes to out; the state takes nothing more afterwards.
  void Finish(std::uint8_t* out);

 private:
  void Compress(const std::uint8_t* block, bool last);

  std::array<std::uint64_t, 8> h_{};
  std::uint64_t counter_[2] = {0, 0};  // bytes compressed so far, 128 bits
  std::array<std::uint8_t, 128> pending_{};
  std::size_t pendingSize_ = 0;  // bytes in pending_, which waits for more or for Finish
  std::size_t digestSize_;
};

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_BLAKE2B_H_
