#include "fs/text_file.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(ReadFirstLineTest, TakesTextUpToTheFirstLineEnd) {
  TempDir dir;
  struct Case {
    std::string contents;
    std::string line;
  } cases[] = {
      {"", ""},
      {"12", "12"},
      {"12\n34\n", "12"},
      {"12\r\n34\r\n", "12"},
      {"\n12", ""},
      {"  7 words\r\n", "  7 words"},
      {std::string(10000, 'a') + "\nb", std::string(10000, 'a')},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "vs.txt", c.contents);
    FirstLine got = ReadFirstLine(SystemPlatform(), dir / "vs.txt");
    EXPECT_EQ(got.openError, 0);
    EXPECT_EQ(got.readError, 0);
    EXPECT_EQ(got.text, c.line);
  }
}

TEST(ReadFirstLineTest, MissingFileAndDirectoryFailAtOpen) {
  TempDir dir;
  Platform& platform = SystemPlatform();
  EXPECT_EQ(ReadFirstLine(platform, dir / "missing").openError, platform.errors().notFound);
  EXPECT_EQ(ReadFirstLine(platform, dir.path()).openError, platform.errors().isDirectory);
}

}  // namespace
}  // namespace corvata
