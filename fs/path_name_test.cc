#include "fs/path_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct SplitCase {
  const char* text;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
  bool isRelative;
  const char* directoryPart;
};

void ExpectSplits(const SplitCase* begin, const SplitCase* end, const PathSyntax& syntax) {
  for (const SplitCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string("text: [") + c->text + "]");
    PathName path(c->text, syntax);
    EXPECT_EQ(path.fullPath, c->text);
    EXPECT_EQ(path.drive, c->drive);
    EXPECT_EQ(path.directory, c->directory);
    EXPECT_EQ(path.name, c->name);
    EXPECT_EQ(path.extension, c->extension);
    EXPECT_EQ(path.isRelative, c->isRelative);
    EXPECT_EQ(path.DirectoryPart(), c->directoryPart);
  }
}

TEST(PathNameTest, SplitsWindowsPaths) {
  static const SplitCase cases[] = {
      {"C:\\a\\b\\f.txt", "C:", "\\a\\b\\", "f", "txt", false, "C:\\a\\b\\"},
      {"C:/a/b/f.txt", "C:", "\\a\\b\\", "f", "txt", false, "C:\\a\\b\\"},
      {"\\\\srv\\share\\d\\f.txt", "", "\\\\srv\\share\\d\\", "f", "txt", false,
       "\\\\srv\\share\\d\\"},
      {"sub\\f.txt", "", "sub\\", "f", "txt", true, "sub\\"},
      {"C:sub\\f.txt", "C:", "sub\\", "f", "txt", true, "C:sub\\"},
      {"f.txt", "", "", "f", "txt", false, ""},
      {"C:\\a\\b.d\\f", "C:", "\\a\\b.d\\", "f", "", false, "C:\\a\\b.d\\"},
      {"C:\\a\\f.tar.gz", "C:", "\\a\\", "f.tar", "gz", false, "C:\\a\\"},
      {"C:\\a\\.cfg", "C:", "\\a\\", "", "", false, "C:\\a\\"},
      {"C:\\a\\f.", "C:", "\\a\\", "f", "", false, "C:\\a\\"},
      {"C:\\a\\b\\", "C:", "\\a\\b\\", "", "", false, "C:\\a\\b\\"},
      {"C:", "C:", "", "", "", false, "C:"},
      {"\"C:\\a b\\f.txt\"", "C:", "\\a b\\", "f", "txt", false, "C:\\a b\\"},
      // Edge cases: nothing at all, two quotes only, mixed separators, a lone server.
      {"", "", "", "", "", false, ""},
      {"\"\"", "", "", "", "", false, ""},
      {"C:\\a/b\\f", "C:", "\\a\\b\\", "f", "", false, "C:\\a\\b\\"},
      {"\\\\srv", "", "\\\\", "srv", "", false, "\\\\"},
      {"\"C:\\a\\f.txt", "", "\"C:\\a\\", "f", "txt", true, "\"C:\\a\\"},  // one quote stays
  };
  ExpectSplits(std::begin(cases), std::end(cases), kWindowsSyntax);
}

TEST(PathNameTest, SplitsPosixPaths) {
  static const SplitCase cases[] = {
      {"/a/b/f.txt", "", "/a/b/", "f", "txt", false, "/a/b/"},
      {"//srv/share/d/f.txt", "", "//srv/share/d/", "f", "txt", false, "//srv/share/d/"},
      {"sub/f.txt", "", "sub/", "f", "txt", true, "sub/"},
      {"f.txt", "", "", "f", "txt", false, ""},
      {"/a/b.d/f", "", "/a/b.d/", "f", "", false, "/a/b.d/"},
      {"/a/f.tar.gz", "", "/a/", "f.tar", "gz", false, "/a/"},
      {"/a/.cfg", "", "/a/", "", "", false, "/a/"},
      {"/a/f.", "", "/a/", "f", "", false, "/a/"},
      {"/a/b/", "", "/a/b/", "", "", false, "/a/b/"},
      {"/", "", "/", "", "", false, "/"},
      {"\"/a b/f.txt\"", "", "/a b/", "f", "txt", false, "/a b/"},
      {"", "", "", "", "", false, ""},
      {"\"\"", "", "", "", "", false, ""},
      // No drives and no second separator here: both are ordinary characters of a name.
      {"C:/a/f.txt", "", "C:/a/", "f", "txt", true, "C:/a/"},
      {"C:f.txt", "", "", "C:f", "txt", false, ""},
      {"/a\\b/c\\f.txt", "", "/a\\b/", "c\\f", "txt", false, "/a\\b/"},
  };
  ExpectSplits(std::begin(cases), std::end(cases), kPosixSyntax);
}

TEST(PathNameTest, DirectoryExistsAsksForTheDirectoryPart) {
  TempDir dir;
  WriteFile(dir / "sub/f.txt", "x");
  Platform& platform = SystemPlatform();
  EXPECT_TRUE(PathName(dir / "sub/f.txt").DirectoryExists(platform));
  EXPECT_TRUE(PathName(dir / "sub/missing.txt").DirectoryExists(platform));
  EXPECT_FALSE(PathName(dir / "missing/f.txt").DirectoryExists(platform));
  EXPECT_FALSE(PathName("f.txt").DirectoryExists(platform));  // empty directory part
  EXPECT_FALSE(PathName("").DirectoryExists(platform));
  EXPECT_FALSE(PathName("\"\"").DirectoryExists(platform));
}

// Records the directories the code tries to make, and refuses some with an error as a parent
// without write permission would: only once that parent exists.
class MkdirRecorder : public ForwardingPlatform {
 public:
  explicit MkdirRecorder(Platform& target) : ForwardingPlatform(target) {}

  ErrorCode MakeDirectory(const std::string& path) override {
    made.push_back(path);
    if (auto it = refuse.find(path); it != refuse.end()) {
      std::string parent = path.substr(0, path.find_last_not_of('/') + 1);
      parent = std::filesystem::path(parent).parent_path().string();
      return std::filesystem::exists(parent) ? it->second : errors().notFound;
    }
    return real().MakeDirectory(path);
  }

  std::vector<std::string> made;
  std::map<std::string, ErrorCode> refuse;
};

// A disk where nothing exists and every level lacks its parent.
class NothingThere : public MkdirRecorder {
 public:
  NothingThere() : MkdirRecorder(SystemPlatform()) {}
  ErrorCode Stat(const std::string&, bool, FileInfo*) override { return errors().notFound; }
  ErrorCode MakeDirectory(const std::string& path) override {
    made.push_back(path);
    return errors().notFound;
  }
};

class MakeDirectoryTreeTest : public ::testing::Test {
 protected:
  std::vector<std::string> Relative(const std::vector<std::string>& paths) const {
    std::vector<std::string> result;
    for (const std::string& p : paths) {
      result.push_back(p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : p);
    }
    return result;
  }

  TempDir dir;
  std::string root = dir.path() + "/";
  MkdirRecorder platform{SystemPlatform()};
};

TEST_F(MakeDirectoryTreeTest, MakesMissingLevelsFromTheTopDown) {
  WriteFile(dir / "have/f", "x");
  WriteFile(dir / "file", "x");
  static const struct {
    const char* d;
    std::vector<std::string> made;  // relative to the temporary directory, in order
  } cases[] = {
      // The worked example: the trailing separator names the same directory as the text
      // without it, and its last retry finds it there.
      {"t/a/b/", {"t/a/b/", "t/a/b", "t/a", "t", "t/a", "t/a/b", "t/a/b/"}},
      {"u/a/b", {"u/a/b", "u/a", "u", "u/a", "u/a/b"}},
      {"have/one/", {"have/one/"}},
      {"have/one2", {"have/one2"}},
      {"have", {}},
      {"have/", {}},
      {"file", {}},  // anything of that name counts as there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    platform.made.clear();
    EXPECT_EQ(PathName::MakeDirectoryTree(platform, root + c.d), 0);
    EXPECT_EQ(Relative(platform.made), c.made);
    EXPECT_TRUE(std::filesystem::exists(root + c.d));
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "t/a/b"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file"));
}

TEST_F(MakeDirectoryTreeTest, WorkedExampleBelowAnExistingDirectory) {
  // Only "t" exists, as in the worked example.
  std::filesystem::create_directory(dir / "t");
  EXPECT_EQ(PathName::MakeDirectoryTree(platform, root + "t/a/b/"), 0);
  EXPECT_EQ(Relative(platform.made),
            (std::vector<std::string>{"t/a/b/", "t/a/b", "t/a", "t/a/b", "t/a/b/"}));
}

TEST_F(MakeDirectoryTreeTest, FailsWithoutRightsAndKeepsTheLevelsMade) {
  // Root may create anything, so the refusal comes from the double.
  platform.refuse[root + "t/a/b"] = platform.errors().accessDenied;
  for (const char* d : {"t/a/b/c/", "t/a/b/c"}) {
    SCOPED_TRACE(d);
    EXPECT_NE(PathName::MakeDirectoryTree(platform, root + d), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "t/a"));
    EXPECT_FALSE(std::filesystem::exists(dir / "t/a/b"));
  }
}

TEST_F(MakeDirectoryTreeTest, FailsWhenAFileIsInTheWay) {
  WriteFile(dir / "file", "x");
  EXPECT_NE(PathName::MakeDirectoryTree(platform, dir / "file/sub/"), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file"));
}

TEST(MakeDirectoryTreeEndTest, EndsWhenEveryLevelLacksItsParent) {
  static const struct {
    const char* d;
    std::vector<std::string> made;
  } cases[] = {
      {"x/y/z", {"x/y/z", "x/y", "x"}},
      {"x/y/", {"x/y/", "x/y", "x"}},
      {"/x/y", {"/x/y", "/x"}},
      {"x", {"x"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    NothingThere platform;
    EXPECT_NE(PathName::MakeDirectoryTree(platform, c.d), 0);
    EXPECT_EQ(platform.made, c.made);
  }
}

}  // namespace
}  // namespace corvata
