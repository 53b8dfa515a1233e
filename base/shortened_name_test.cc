#include "base/shortened_name.h"

#include <gtest/gtest.h>

#include <string>

namespace corvata {
namespace {

TEST(ShortenedNameTest, ALongNameIsCutInTheMiddleToAtMostTheLimit) {
  const std::string fits(kShownNameBytes, 'a');
  EXPECT_EQ(ShortenedName(fits), fits);
  EXPECT_EQ(ShortenedName(""), "");
  const std::string head(600, 'h'), tail(600, 't');
  const std::string shown = ShortenedName(head + tail);
  EXPECT_LE(shown.size(), kShownNameBytes);
  EXPECT_EQ(shown, std::string(510, 'h') + "..." + std::string(510, 't'));
  // 200 MB are shown as 1 KiB.
  EXPECT_EQ(ShortenedName(std::string(200 << 20, 'x')).size(), 1023u);
}

TEST(ShortenedNameTest, NoCharacterIsCutInTwo) {
  // Two-byte characters (U+00E9) everywhere: the cuts fall between them.
  std::string name;
  for (int i = 0; i < 1000; ++i) name += "\xc3\xa9";
  const std::string shown = ShortenedName(name);
  EXPECT_LE(shown.size(), kShownNameBytes);
  const std::size_t dots = shown.find("...");
  ASSERT_NE(dots, std::string::npos);
  EXPECT_EQ(dots % 2, 0u);
  EXPECT_EQ((shown.size() - dots - 3) % 2, 0u);
  EXPECT_EQ(static_cast<unsigned char>(shown[dots + 3]), 0xc3);
}

}  // namespace
}  // namespace corvata
