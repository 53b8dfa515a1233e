#include "fs/path_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
      // Already in full form: given back as it is; a level that only looks like "." or ".." is
      // a name.
      {"/srv/share/f.txt", "/srv/share/f.txt"},
      {"/a/.hidden/..x/.../f", "/a/.hidden/..x/.../f"},
      {"/a/b/.", "/a/b"},
      {"/a/b/..", "/a"},
      {"/a/./b", "/a/b"},
      {"/a/b//", "/a/b"},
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

TEST(ParentDirectoryTest, CutsAtTheLastSeparatorWithWindowsSyntax) {
  static const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"C:\\data\\src", "C:\\data"},
      {"C:\\data\\src\\", "C:\\data\\src"},
      {"C:\\", "C:"},
      {"C:", ""},
      {"src", ""},
      {"\\src", ""},
      {"\\\\srv", "\\"},
      {"", ""},
      {"C:\\data/src", "C:\\data"},  // either separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ParentDirectory(c.path, kWindowsSyntax), c.parent);
  }
}

TEST(ParentDirectoryTest, CutsAtTheLastSeparatorWithPosixSyntax) {
  static const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"/data/src", "/data"},
      {"/data/src/", "/data/src"},
      {"/data", ""},
      {"/", ""},
      {"src", ""},
      {"data/src", "data"},
      {"//srv", "/"},
      {"", ""},
      {"/data\\src", ""},  // a backslash is part of a name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ParentDirectory(c.path, kPosixSyntax), c.parent);
  }
}

TEST(PathTextTest, DirectoryWithSeparatorJoinAndPlaceBelowARoot) {
  static const struct {
    const char* path;
    const char* withSeparator;
  } directories[] = {
      {"/dst/sub/a.txt", "/dst/sub/"},
      {"/a", "/"},
      {"a.txt", ""},
      {"C:\\d\\a.txt", "C:\\d\\"},
      {"C:\\d/a.txt", "C:\\d/"},
  };
  for (const auto& c : directories) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ParentDirectoryWithSeparator(c.path, kWindowsSyntax), c.withSeparator);
  }
  EXPECT_EQ(ParentDirectoryWithSeparator("C:\\d\\a.txt", kPosixSyntax), "");

  EXPECT_EQ(JoinPath("/d", "f", kPosixSyntax), "/d/f");
  EXPECT_EQ(JoinPath("/", "f", kPosixSyntax), "/f");
  EXPECT_EQ(JoinPath("C:\\", "f", kWindowsSyntax), "C:\\f");
  EXPECT_EQ(JoinPath("C:\\d", "f", kWindowsSyntax), "C:\\d\\f");
  EXPECT_EQ(JoinPath("C:/d/", "f", kWindowsSyntax), "C:/d/f");

  static const struct {
    const char* root;
    const char* full;
    std::optional<std::string> below;
  } places[] = {
      {"/src", "/src/a", "a"},
      {"/src", "/src/sub/b", "sub/b"},
      {"/", "/a", "a"},
      {"/src", "/srcx/f", std::nullopt},
      {"/src", "/src", std::nullopt},
      {"/src", "/src/", std::nullopt},
      {"/src", "/other/a", std::nullopt},
      {"", "/a", std::nullopt},
  };
  for (const auto& c : places) {
    SCOPED_TRACE(std::string(c.root) + " " + c.full);
    EXPECT_EQ(PathBelow(c.root, c.full, kPosixSyntax), c.below);
  }
  EXPECT_EQ(PathBelow("C:\\", "C:\\a\\b", kWindowsSyntax), "a\\b");
  EXPECT_EQ(PathBelow("C:\\src", "C:\\src\\a", kWindowsSyntax), "a");
}

}  // namespace
}  // namespace corvata
