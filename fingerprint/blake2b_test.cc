#include "fingerprint/blake2b.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvata {
namespace {

// libsodium's BLAKE2b, an implementation of its own, is the reference.
std::vector<std::uint8_t> Reference(const std::string& bytes, std::size_t digestSize) {
  std::vector<std::uint8_t> out(digestSize);
  EXPECT_EQ(crypto_generichash(out.data(), out.size(),
                               reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               nullptr, 0),
            0);
  return out;
}

std::vector<std::uint8_t> Ours(const std::string& bytes, std::size_t digestSize,
                               std::size_t piece) {
  Blake2b state(digestSize);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    state.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  std::vector<std::uint8_t> out(digestSize);
  state.Finish(out.data());
  return out;
}

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 257);
  return bytes;
}

// Every length around the block's 128 bytes and its multiples, fed whole and in pieces that
// fall on, just before and just after block edges.
TEST(Blake2bTest, MatchesTheReferenceForEveryLengthAndSplit) {
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t size = 0; size <= 3 * 128 + 2; ++size) {
    const std::string bytes = Bytes(size);
    const std::vector<std::uint8_t> expected = Reference(bytes, 32);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{127}, std::size_t{128},
                              std::size_t{129}, std::size_t{256}, std::size_t{1000}}) {
      ASSERT_EQ(Ours(bytes, 32, piece), expected) << size << " bytes in pieces of " << piece;
    }
  }
}

TEST(Blake2bTest, MatchesTheReferenceForLargeInputsAndEveryDigestSize) {
  ASSERT_GE(sodium_init(), 0);
  const std::string large = Bytes((1 << 20) + 77);
  EXPECT_EQ(Ours(large, 32, large.size()), Reference(large, 32));
  EXPECT_EQ(Ours(large, 32, 128 * 1024), Reference(large, 32));
  const std::string some = Bytes(300);
  for (std::size_t digestSize = 16; digestSize <= 64; ++digestSize) {
    ASSERT_EQ(Ours(some, digestSize, 100), Reference(some, digestSize)) << digestSize;
  }
}

}  // namespace
}  // namespace corvata
