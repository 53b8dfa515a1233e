#include "fingerprint/file_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace corvata {
namespace {

// Digests from b2sum -l 256, which implements BLAKE2b on its own.
TEST(FileHashTest, IsBlake2bWith32Bytes) {
  EXPECT_EQ(HashToHex(HashBytes("")),
            "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
  EXPECT_EQ(HashToHex(HashBytes("abc")),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
}

TEST(FileHashTest, PiecesHashAsTheWhole) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 + i / 251);
  FileHasher hasher;
  for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 + 1) {
    hasher.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  EXPECT_EQ(hasher.Finish(), HashBytes(bytes));
  EXPECT_NE(HashBytes(bytes), HashBytes(bytes.substr(1)));
}

TEST(FileHashTest, HexRoundTripsAndRejectsWhatIsNoHash) {
  const FileHash hash = HashBytes("abc");
  EXPECT_EQ(HashFromHex(HashToHex(hash)), hash);
  std::string upper = HashToHex(hash);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(HashFromHex(upper), hash);
  const std::string hex = HashToHex(hash);
  for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1),
                                 hex.substr(0, 63) + " ", "-" + hex.substr(1)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(HashFromHex(bad).has_value());
  }
}

}  // namespace
}  // namespace corvata
