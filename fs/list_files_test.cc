#include "fs/list_files.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;

TEST(FullPathNameTest, ResolvesPosixPathsLexically) {
  static const struct {
    const char* path;
    const char* full;
  } cases[] = {
      {"src", "/home/alice/src"},
      {"src/", "/home/alice/src"},
      {"./src", "/home/alice/src"},
      {"x/../src", "/home/alice/src"},
      {"src/./sub//f.txt", "/home/alice/src/sub/f.txt"},
      {"..", "/home"},
      {"../bob/src", "/home/bob/src"},
      {"../../../../up", "/up"},
      {".", "/home/alice"},
      {"/a//b/./c/", "/a/b/c"},
      {"/a/b/../../..", "/"},
      {"/", "/"},
      {"//a", "/a"},
      {"a\\b", "/home/alice/a\\b"},  // a backslash is part of a name here
      {"C:x", "/home/alice/C:x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FullPathName(c.path, "/home/alice", kPosixSyntax), c.full);
  }
}

TEST(FullPathNameTest, ResolvesWindowsPathsLexically) {
  static const struct {
    const char* path;
    const char* cwd;
    const char* full;
  } cases[] = {
      {"src", "C:\\w", "C:\\w\\src"},
      {"src\\", "C:\\w", "C:\\w\\src"},
      {"a/b\\c", "C:\\w", "C:\\w\\a\\b\\c"},
      {".\\x\\..\\src", "C:\\w", "C:\\w\\src"},
      {"C:\\a\\..\\b", "C:\\w", "C:\\b"},
      {"C:/a/b/", "C:\\w", "C:\\a\\b"},
      {"C:\\..", "C:\\w", "C:\\"},
      {"C:\\", "C:\\w", "C:\\"},
      {"\\a", "C:\\w", "C:\\a"},  // the root of the current drive
      {"C:", "C:\\w", "C:\\w"},
      {"C:x", "C:\\w", "C:\\w\\x"},
      {"c:x", "C:\\w", "C:\\w\\x"},
      {"D:x", "C:\\w", "D:\\x"},  // another drive: its root
      {"\\\\srv\\share\\a\\..\\..", "C:\\w", "\\\\srv\\share\\"},
      {"//srv/share/a", "C:\\w", "\\\\srv\\share\\a"},
      {"\\a", "\\\\srv\\share\\w", "\\\\srv\\share\\a"},
      {"..\\..\\x", "\\\\srv\\share\\w", "\\\\srv\\share\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.cwd);
    EXPECT_EQ(FullPathName(c.path, c.cwd, kWindowsSyntax), c.full);
  }
}

}  // namespace
}  // namespace corvata
