#include "platform/temporary_name.h"

#include <gtest/gtest.h>

#include <set>

namespace corvata {
namespace {

TEST(TemporaryFileNameTest, CarriesTheMachineTheProcessAndARandomPart) {
  std::set<std::string> names;
  for (long pid : {1L, 123L, 4194304L}) {
    for (int i = 0; i < 20; ++i) {
      const std::string name = TemporaryFileName("Build-Box.example.org", pid);
      SCOPED_TRACE(name);
      const std::string prefix = ".corvata-build-box.example.org-" + std::to_string(pid) + "-";
      ASSERT_EQ(name.size(), prefix.size() + 16 + 4);
      EXPECT_EQ(name.substr(0, prefix.size()), prefix);
      EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
      EXPECT_EQ(name.substr(prefix.size(), 16).find_first_not_of("0123456789abcdef"),
                std::string::npos);
      EXPECT_EQ(TemporaryFileOwner(name, "Build-Box.example.org"), pid);
      // Host names ignore case; another machine's name is not this one's.
      EXPECT_EQ(TemporaryFileOwner(name, "build-box.EXAMPLE.org"), pid);
      EXPECT_EQ(TemporaryFileOwner(name, "build-box"), -1);
      EXPECT_EQ(TemporaryFileOwner(name, "other"), -1);
      names.insert(name);
    }
  }
  // 16^16 names: a repeat among sixty means the random part is not random.
  EXPECT_EQ(names.size(), 60u);
}

TEST(HostNamePartTest, KeepsWhatIsSafeInAFileNameEverywhere) {
  static const struct {
    std::string host;
    std::string part;
  } cases[] = {
      {"box", "box"},
      {"Build-Box.Example.COM", "build-box.example.com"},
      {"", "_"},
      {"a b/c\\d:e*f?g_h", "a_b_c_d_e_f_g_h"},
      {std::string("\xc3\xbc") + "ber", "__ber"},  // each byte of a non-ASCII letter
      {std::string(64, 'a'), std::string(63, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(HostNamePart(c.host), c.part);
    const std::string name = TemporaryFileName(c.host, 42);
    EXPECT_EQ(name.substr(0, 9 + c.part.size() + 4), ".corvata-" + c.part + "-42-");
    EXPECT_EQ(TemporaryFileOwner(name, c.host), 42);
  }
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

TEST(TemporaryFileOwnerTest, OnlyExactlyThisMachinesFormHasAnOwner) {
  static const struct {
    const char* name;
    const char* host;
    long owner;
  } cases[] = {
      {".corvata-box-123-0123456789abcdef.tmp", "box", 123},
      {".corvata-box-1-0000000000000000.tmp", "box", 1},
      {".corvata-box-1-123-0123456789abcdef.tmp", "box-1", 123},
      {".corvata-box-1-123-0123456789abcdef.tmp", "box", -1},  // the machine box-1's
      {".corvata-box2-123-0123456789abcdef.tmp", "box", -1},
      {".corvata-other-123-0123456789abcdef.tmp", "box", -1},
      {".corvata-123-abcdefghijkl.tmp", "box", -1},  // no machine in it
      {".corvata-box-123-0123456789ABCDEF.tmp", "box", -1},
      {".corvata-box-123-0123456789abcde.tmp", "box", -1},    // 15 digits
      {".corvata-box-123-0123456789abcdef0.tmp", "box", -1},  // 17 digits
      {".corvata-box-123-0123456789abcdeg.tmp", "box", -1},
      {".corvata-box-0123-0123456789abcdef.tmp", "box", -1},  // a leading zero
      {".corvata-box-0-0123456789abcdef.tmp", "box", -1},
      {".corvata-box--0123456789abcdef.tmp", "box", -1},
      {".corvata-box-12a-0123456789abcdef.tmp", "box", -1},
      {".corvata-box-99999999999-0123456789abcdef.tmp", "box", -1},
      {".corvata-box-123-0123456789abcdef.txt", "box", -1},
      {".corvata-box-123-0123456789abcdef.tmp.x", "box", -1},
      {"corvata-box-123-0123456789abcdef.tmp", "box", -1},
      {"x.corvata-box-123-0123456789abcdef.tmp", "box", -1},
      {"", "box", -1},
      {".corvata-_-7-0123456789abcdef.tmp", "", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + c.host);
    EXPECT_EQ(TemporaryFileOwner(c.name, c.host), c.owner);
  }
}

TEST(IsProgramEntryNameTest, TheProgramsOwnNamesAndNoOthers) {
  static const struct {
    std::string name;
    bool own;
  } cases[] = {
      {kLockFileName, true},
      {kJournalFileName, true},
      {kRemovedFolderName, true},
      {kPlacedRecordName, true},
      {TemporaryFileName("box", 42), true},
      {".corvata-placed.old", false},
      {".corvata-plac", false},
      {"corvata-placed", false},
      {".Corvata-placed", false},
      {"fgprint.txt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsProgramEntryName(c.name), c.own) << c.name;
  }
}

}  // namespace
}  // namespace corvata
