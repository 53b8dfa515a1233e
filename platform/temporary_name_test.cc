#include "platform/temporary_name.h"

#include <gtest/gtest.h>

#include <set>

namespace corvata {
namespace {

TEST(TemporaryFileNameTest, CarriesTheProcessAndARandomPart) {
  std::set<std::string> names;
  for (long pid : {1L, 123L, 4194304L}) {
    for (int i = 0; i < 20; ++i) {
      const std::string name = TemporaryFileName(pid);
      SCOPED_TRACE(name);
      const std::string prefix = ".corvata-" + std::to_string(pid) + "-";
      ASSERT_EQ(name.size(), prefix.size() + 12 + 4);
      EXPECT_EQ(name.substr(0, prefix.size()), prefix);
      EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
      const std::string random = name.substr(prefix.size(), 12);
      EXPECT_EQ(random.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"),
                std::string::npos);
      EXPECT_EQ(TemporaryFileOwner(name), pid);
      names.insert(name);
    }
  }
  // 36^12 names: a repeat among sixty means the random part is not random.
  EXPECT_EQ(names.size(), 60u);
}

TEST(RandomNamePartTest, TwelveCharactersOfDigitsAndLowerCaseLetters) {
  const std::string a = RandomNamePart();
  const std::string b = RandomNamePart();
  for (const std::string& part : {a, b}) {
    EXPECT_EQ(part.size(), 12u);
    EXPECT_EQ(part.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  }
  EXPECT_NE(a, b);
}

TEST(TemporaryFileOwnerTest, ReadsTheProcessFromTheName) {
  static const struct {
    const char* name;
    long owner;
  } cases[] = {
      {".corvata-123-abcdefghijkl.tmp", 123}, {".corvata-1-a.tmp", 1},
      {".corvata--a.tmp", -1},                {".corvata-12.tmp", -1},
      {".corvata-12-a.txt", -1},              {"corvata-12-a.tmp", -1},
      {"", -1},                               {".corvata-99999999999-a.tmp", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TemporaryFileOwner(c.name), c.owner);
  }
}

}  // namespace
}  // namespace corvata
