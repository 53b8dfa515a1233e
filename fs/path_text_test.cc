#include "fs/path_text.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/forwarding_platform.h"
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

TEST(PathTextTest, SlashSeparatedWritesEachSeparatorOfTheSyntaxAsASlash) {
  static const struct {
    const char* path;
    const PathSyntax* syntax;
    const char* slashed;
  } cases[] = {
      {"a\\b\\c.txt", &kWindowsSyntax, "a/b/c.txt"},
      {"a/b\\c", &kWindowsSyntax, "a/b/c"},  // either separator
      {"a\\b/c", &kPosixSyntax, "a\\b/c"},   // a backslash is a name's byte
      {"", &kPosixSyntax, ""},
      {"name", &kWindowsSyntax, "name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SlashSeparated(c.path, *c.syntax), c.slashed);
  }
}

TEST(PathTextTest, LowerCaseAsciiFoldsOnlyAsciiLetters) {
  static const struct {
    std::string path, folded;
  } cases[] = {
      {"C:\\Dir\\Read.Me", "c:\\dir\\read.me"},
      {"/AZ/az/@[`{", "/az/az/@[`{"},                // the letters' neighbours stay
      {"/\xC3\x89t\xC3\xA9", "/\xC3\x89t\xC3\xA9"},  // UTF-8 bytes stay as they are
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerCaseAscii(c.path), c.folded) << c.path;
}

TEST(PathTextTest, DirectoryWithSeparatorJoinAndPlaceBelowARoot) {
  static const struct {
    const char* path;
    const char* withSeparator;
  } directories[] = {
      {"/dst/sub/a.txt", "/dst/sub/"}, {"/a", "/"}, {"a.txt", ""}, {"C:\\d\\a.txt", "C:\\d\\"},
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

TEST(NestingOfTest, TellsTheSameDirectoryABelowOneAndOneApartInBothSyntaxes) {
  static const struct {
    const char* path;
    const char* dir;
    const PathSyntax* syntax;
    Nesting nesting;
  } cases[] = {
      {"/x", "/x", &kPosixSyntax, Nesting::kSame},
      {"/x/", "/x", &kPosixSyntax, Nesting::kSame},
      {"/x/sub", "/x", &kPosixSyntax, Nesting::kInside},
      {"/x/sub/deeper", "/x/", &kPosixSyntax, Nesting::kInside},
      {"/xy", "/x", &kPosixSyntax, Nesting::kApart},     // a level is compared whole
      {"/x", "/x/sub", &kPosixSyntax, Nesting::kApart},  // the source inside the target
      {"/X/sub", "/x", &kPosixSyntax, Nesting::kApart},  // POSIX names have case
      {"/a", "/", &kPosixSyntax, Nesting::kInside},
      {"/", "/", &kPosixSyntax, Nesting::kSame},
      {"/x", "", &kPosixSyntax, Nesting::kApart},
      {"C:\\x", "C:\\x", &kWindowsSyntax, Nesting::kSame},
      {"c:\\X\\", "C:\\x", &kWindowsSyntax, Nesting::kSame},  // Windows names have no case
      {"C:\\x\\sub", "C:\\x", &kWindowsSyntax, Nesting::kInside},
      {"C:/x/sub", "C:\\x", &kWindowsSyntax, Nesting::kInside},
      {"C:\\a", "C:\\", &kWindowsSyntax, Nesting::kInside},
      {"C:\\xy", "C:\\x", &kWindowsSyntax, Nesting::kApart},
      {"D:\\x\\sub", "C:\\x", &kWindowsSyntax, Nesting::kApart},
      {"\\\\srv\\share\\x\\sub", "\\\\SRV\\share\\x", &kWindowsSyntax, Nesting::kInside},
      {"\\\\srv\\share2", "\\\\srv\\share", &kWindowsSyntax, Nesting::kApart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.dir);
    EXPECT_EQ(NestingOf(c.path, c.dir, *c.syntax), c.nesting);
  }
}

// A disk that resolves only the entries the test names, each to its final place; the current
// directory is the test's too.
class ResolvingPlatform : public ForwardingPlatform {
 public:
  ResolvingPlatform(std::map<std::string, std::string> places, std::string cwd)
      : ForwardingPlatform(SystemPlatform()), places_(std::move(places)), cwd_(std::move(cwd)) {}
  ErrorCode ResolvePath(const std::string& path, std::string* resolved) override {
    asked.push_back(path);
    auto it = places_.find(path);
    if (it == places_.end()) return errors().notFound;
    *resolved = it->second;
    return 0;
  }
  ErrorCode CurrentDirectory(std::string* path) override {
    *path = cwd_;
    return 0;
  }
  // The stable names, by the drive letter's volume: each place resolved, its letter put aside.
  ErrorCode StablePathName(const std::string& path, std::string* name) override {
    std::string resolved;
    if (ErrorCode error = ResolvePath(path, &resolved)) return error;
    auto it = volumes.find(resolved.substr(0, 2));
    *name = it == volumes.end() ? resolved : it->second + resolved.substr(2);
    return 0;
  }
  std::vector<std::string> asked;
  std::map<std::string, std::string> volumes;

 private:
  std::map<std::string, std::string> places_;
  std::string cwd_;
};

TEST(ResolvedPathNameTest, ResolvesTheExistingPartAndFoldsTheRestInBothSyntaxes) {
  const std::map<std::string, std::string> posix = {
      {"/x", "/x"}, {"/link", "/x"}, {".", "/cwd"}, {"/x/a/..", "/x"}, {"/", "/"}};
  const std::map<std::string, std::string> windows = {{"C:\\x", "C:\\x"},
                                                      {"C:\\junction", "C:\\x"},
                                                      {"C:/junction", "C:\\x"},
                                                      {".", "C:\\cwd"},
                                                      {"C:", "C:\\cwd"}};
  static const struct {
    const char* path;
    const PathSyntax* syntax;
    const char* resolved;
  } cases[] = {
      {"/x", &kPosixSyntax, "/x"},
      {"/link/sub", &kPosixSyntax, "/x/sub"},  // a link on the way
      {"/link/new/deeper/", &kPosixSyntax, "/x/new/deeper"},
      {"/link/new/../sub", &kPosixSyntax, "/x/sub"},  // ".." after a level still to be made
      {"/x/a/../b", &kPosixSyntax, "/x/b"},           // ".." as the system resolves it
      {"t", &kPosixSyntax, "/cwd/t"},                 // relative: below the current directory
      {"/none/t", &kPosixSyntax, "/none/t"},          // only the root exists
      {"", &kPosixSyntax, ""},
      {"C:\\junction\\sub", &kWindowsSyntax, "C:\\x\\sub"},
      {"C:/junction/new/", &kWindowsSyntax, "C:\\x\\new"},
      {"C:t", &kWindowsSyntax, "C:\\cwd\\t"},  // relative to drive C's own directory
      {"sub\\t", &kWindowsSyntax, "C:\\cwd\\sub\\t"},
      {"D:\\t", &kWindowsSyntax, "D:\\t"},  // nothing can be resolved: the lexical form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ResolvingPlatform platform(c.syntax == &kPosixSyntax ? posix : windows,
                               c.syntax == &kPosixSyntax ? "/cwd" : "C:\\cwd");
    EXPECT_EQ(ResolvedPathName(platform, c.path, *c.syntax), c.resolved);
  }
}

TEST(ResolvedPathNameTest, EndsWhenNothingCanBeResolved) {
  ResolvingPlatform posix({}, "/cwd");
  EXPECT_EQ(ResolvedPathName(posix, "a/../b/", kPosixSyntax), "/cwd/b");
  EXPECT_EQ(posix.asked, (std::vector<std::string>{"a/../b/", "a/..", "a", "."}));
  ResolvingPlatform windows({}, "C:\\cwd");
  EXPECT_EQ(ResolvedPathName(windows, "C:a\\b", kWindowsSyntax), "C:\\cwd\\a\\b");
  EXPECT_EQ(windows.asked, (std::vector<std::string>{"C:a\\b", "C:a", "C:"}));
}

// The stable name is the existing part's StablePathName with the levels still to be made after
// it: one name for a folder reached by two drive letters of one volume, made yet or not.
TEST(StablePathNameOfTest, NamesTheExistingPartStablyAndFoldsTheRest) {
  const std::map<std::string, std::string> places = {{"D:\\x", "D:\\x"},
                                                     {"E:\\x", "E:\\x"},
                                                     {"F:\\x", "F:\\x"},
                                                     {"\\\\srv\\s\\x", "\\\\srv\\s\\x"}};
  static const struct {
    const char* path;
    const char* stable;
  } cases[] = {
      {"D:\\x", "\\\\?\\Volume{1}\\x"},
      {"E:\\x", "\\\\?\\Volume{1}\\x"},                       // a second letter of one volume
      {"E:\\x\\new\\..\\sub\\", "\\\\?\\Volume{1}\\x\\sub"},  // not made yet
      {"F:\\x", "\\\\?\\Volume{2}\\x"},
      {"\\\\srv\\s\\x\\t", "\\\\srv\\s\\x\\t"},  // no volume GUID: the resolved path
      {"G:\\t", "G:\\t"},                        // nothing exists: the lexical form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ResolvingPlatform platform(places, "C:\\cwd");
    platform.volumes = {
        {"D:", "\\\\?\\Volume{1}"}, {"E:", "\\\\?\\Volume{1}"}, {"F:", "\\\\?\\Volume{2}"}};
    EXPECT_EQ(StablePathNameOf(platform, c.path, kWindowsSyntax), c.stable);
  }
  ResolvingPlatform posix({{"/x", "/x"}}, "/cwd");
  EXPECT_EQ(StablePathNameOf(posix, "/x/new", kPosixSyntax), "/x/new");
}

}  // namespace
}  // namespace corvata
