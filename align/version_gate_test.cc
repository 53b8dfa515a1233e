#include "align/version_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/corvata_exception.h"
#include "fs/path_text.h"
#include "platform/forwarding_platform.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::Native;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A disk on which exactly the given entries exist; records every question asked of it.
class ListedEntries : public SpecialPlatform {
 public:
  explicit ListedEntries(std::set<std::string> entries) {
    listedFiles = std::move(entries);
    Before("Stat", [this](const std::string& path) { asked.push_back(path); });
  }
  std::vector<std::string> asked;
};

TEST(FindVersionFileTest, TriesTheDirectoryThenEachAncestor) {
  static const struct {
    const char* dir;
    const PathSyntax* syntax;
    std::vector<std::string> candidates;
  } cases[] = {
      {"C:\\data\\src",
       &kWindowsSyntax,
       {"C:\\data\\src\\vs.txt", "C:\\data\\vs.txt", "C:\\vs.txt"}},
      {"C:\\data\\src\\",
       &kWindowsSyntax,
       {"C:\\data\\src\\\\vs.txt", "C:\\data\\src\\vs.txt", "C:\\data\\vs.txt", "C:\\vs.txt"}},
      {"data\\src", &kWindowsSyntax, {"data\\src\\vs.txt", "data\\vs.txt"}},
      {"src", &kWindowsSyntax, {"src\\vs.txt"}},
      {"/data/src", &kPosixSyntax, {"/data/src/vs.txt", "/data/vs.txt"}},
      {"/data/src/", &kPosixSyntax, {"/data/src//vs.txt", "/data/src/vs.txt", "/data/vs.txt"}},
      {"data/src", &kPosixSyntax, {"data/src/vs.txt", "data/vs.txt"}},
      {"src", &kPosixSyntax, {"src/vs.txt"}},
      {"", &kPosixSyntax, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    ListedEntries platform({});
    EXPECT_EQ(FindVersionFile(platform, c.dir, *c.syntax), "");
    EXPECT_EQ(platform.asked, c.candidates);
  }
}

TEST(FindVersionFileTest, StopsAtTheNearestOne) {
  ListedEntries platform({Native("/data/vs.txt"), Native("/data/src/deep/vs.txt")});
  EXPECT_EQ(FindVersionFile(platform, Native("/data/src/a/b")), Native("/data/vs.txt"));
  EXPECT_EQ(platform.asked,
            (std::vector<std::string>{Native("/data/src/a/b/vs.txt"), Native("/data/src/a/vs.txt"),
                                      Native("/data/src/vs.txt"), Native("/data/vs.txt")}));
  EXPECT_EQ(FindVersionFile(platform, Native("/data/src/deep")), Native("/data/src/deep/vs.txt"));
}

TEST(ParseVersionNumberTest, ReadsTheLeadingNumberAsAtoiDoes) {
  static const struct {
    const char* line;
    int number;
  } cases[] = {
      {"12", 12},
      {"  7 words", 7},
      {"\t\v\f\r 8", 8},
      {"+5", 5},
      {"-1", -1},
      {"-0", 0},
      {"007", 7},
      {"10x3", 10},
      {"", 0},
      {"x5", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"\xEF\xBB\xBF"
       "5",
       0},  // a byte-order mark is not white space
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      // Out of range: saturated, so a huge version stays above every other one.
      {"2147483648", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483649", -2147483647 - 1},
      {"-99999999999999999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseVersionNumber(c.line), c.number);
  }
}

// The real disk, seen only below one directory, so that a vs.txt elsewhere on the machine
// cannot take part; and some files there that cannot be opened.
class ConfinedPlatform : public ForwardingPlatform {
 public:
  explicit ConfinedPlatform(std::string root)
      : ForwardingPlatform(SystemPlatform()), root_(std::move(root) + testing::kSeparator) {}
  ErrorCode Stat(const std::string& path, bool follow, FileInfo* info) override {
    asked.push_back(path);
    if (path.compare(0, root_.size(), root_) != 0) return errors().notFound;
    return real().Stat(path, follow, info);
  }
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    if (unopenable.count(path) != 0) return errors().accessDenied;
    return real().OpenForReading(path, file);
  }
  std::set<std::string> unopenable;
  std::vector<std::string> asked;

 private:
  std::string root_;
};

enum class Version { kNone, kText, kDirectory, kUnopenable };

TEST(CheckVersionsTest, ComparesTheNearestVersionFiles) {
  static const struct {
    Version source;
    const char* sourceText;
    Version target;
    const char* targetText;
    bool allowed;
  } cases[] = {
      {Version::kNone, "", Version::kText, "5", false},
      {Version::kNone, "", Version::kNone, "", false},
      {Version::kText, "1", Version::kNone, "", true},
      {Version::kText, "9", Version::kText, "10", false},  // numbers, not texts
      {Version::kText, "10", Version::kText, "9", true},
      {Version::kText, "7", Version::kText, "7", true},
      {Version::kText, "-1", Version::kNone, "", true},
      {Version::kText, "-1", Version::kUnopenable, "", false},
      {Version::kUnopenable, "", Version::kText, "1", false},
      {Version::kUnopenable, "", Version::kUnopenable, "", true},
      {Version::kDirectory, "", Version::kText, "0", true},
      {Version::kDirectory, "", Version::kText, "1", false},
      {Version::kText, "3", Version::kDirectory, "", true},
      {Version::kText, "12\r\n", Version::kText, "12\n2000\n", true},
      {Version::kText, "  3 words\r\nmore", Version::kText, "3", true},
      {Version::kText, "x5", Version::kText, "1", false},
      {Version::kText,
       "\xEF\xBB\xBF"
       "5",
       Version::kText, "1", false},
      {Version::kText, "", Version::kText, "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "source " << static_cast<int>(c.source) << " [" << c.sourceText << "] target "
                 << static_cast<int>(c.target) << " [" << c.targetText << "]");
    TempDir dir;
    ConfinedPlatform platform(dir.path());
    // The version files lie above the two directories, so the search has to climb.
    fs::create_directories(dir / "s/a/b");
    fs::create_directories(dir / "t/a");
    auto place = [&](Version kind, const char* text, const std::string& path) {
      if (kind == Version::kText || kind == Version::kUnopenable) WriteFile(path, text);
      if (kind == Version::kDirectory) fs::create_directory(path);
      if (kind == Version::kUnopenable) platform.unopenable.insert(path);
    };
    place(c.source, c.sourceText, dir / "s/vs.txt");
    place(c.target, c.targetText, dir / "t/vs.txt");
    std::string sourceDir;
    std::string targetDir;
    sourceDir = dir / "s/a/b";
    targetDir = dir / "t/a";
    EXPECT_EQ(UpdateRefusal(platform, sourceDir, targetDir).empty(), c.allowed);
  }
}

TEST(CheckVersionsTest, SearchesBothSourceFirstEvenWhenTheSourceHasNone) {
  TempDir dir;
  ConfinedPlatform platform(dir.path());
  fs::create_directories(dir / "s");
  WriteFile(dir / "t/vs.txt", "1");
  std::string sourceDir;
  std::string targetDir;
  sourceDir = dir / "s";
  targetDir = dir / "t";
  EXPECT_FALSE(UpdateRefusal(platform, sourceDir, targetDir).empty());
  auto first = [&](const std::string& path) {
    return std::find(platform.asked.begin(), platform.asked.end(), path) - platform.asked.begin();
  };
  const auto sourceCandidate = first(dir / "s/vs.txt");
  const auto targetCandidate = first(dir / "t/vs.txt");
  ASSERT_LT(targetCandidate, static_cast<long>(platform.asked.size()));
  EXPECT_LT(sourceCandidate, targetCandidate);
}

TEST(CheckVersionsTest, CommonAncestorTrailingSeparatorAndEmptySource) {
  TempDir dir;
  ConfinedPlatform platform(dir.path());
  WriteFile(dir / "vs.txt", "4");
  fs::create_directories(dir / "s");
  fs::create_directories(dir / "t");
  std::string sourceDir;
  std::string targetDir;
  sourceDir = dir / "s/";
  targetDir = dir / "t";
  EXPECT_TRUE(
      UpdateRefusal(platform, sourceDir, targetDir).empty());  // the same file on both sides
  // The search starts from the absolute form, which has no trailing separator.
  EXPECT_EQ(platform.asked[0], dir / "s/vs.txt");
  EXPECT_EQ(platform.asked[1], dir / "vs.txt");

  sourceDir = "";
  EXPECT_FALSE(UpdateRefusal(platform, sourceDir, targetDir).empty());
}

// The version file opens, but reading it fails: a disk error, not a version.
class UnreadableVersionFile : public ConfinedPlatform {
 public:
  using ConfinedPlatform::ConfinedPlatform;
  ErrorCode Read(Handle, void*, std::size_t, std::size_t*) override { return errors().ioError; }
};

TEST(CheckVersionsTest, AReadErrorIsAnErrorNotVersionZero) {
  TempDir dir;
  UnreadableVersionFile platform(dir.path());
  WriteFile(dir / "s/vs.txt", "5");
  WriteFile(dir / "t/vs.txt", "1");
  std::string sourceDir;
  std::string targetDir;
  sourceDir = dir / "s";
  targetDir = dir / "t";
  try {
    UpdateRefusal(platform, sourceDir, targetDir);
    ADD_FAILURE() << "no exception";
  } catch (const CorvataException& e) {
    EXPECT_EQ(e.GetMessageText(), "Error reading " + (dir / "s/vs.txt") + ": " +
                                      platform.DescribeError(platform.errors().ioError));
  }
}

// The current directory of the test's choosing, on a disk confined as above.
class ConfinedPlatformWithCwd : public ConfinedPlatform {
 public:
  ConfinedPlatformWithCwd(std::string root, std::string cwd)
      : ConfinedPlatform(std::move(root)), cwd_(std::move(cwd)) {}
  ErrorCode CurrentDirectory(std::string* path) override {
    *path = cwd_;
    return 0;
  }

 private:
  std::string cwd_;
};

TEST(CheckVersionsTest, ARelativeDirectoryGivesTheDecisionOfItsAbsoluteSpelling) {
  TempDir dir;
  // r/vs.txt governs the target r/t; the source r/s has its own, lower version. Only the
  // absolute form of "t" climbs to r/vs.txt, above the current directory r.
  WriteFile(dir / "r/vs.txt", "9");
  WriteFile(dir / "r/s/vs.txt", "3");
  fs::create_directories(dir / "r/t");
  // The other way round: the source's version file lies only above the current directory.
  WriteFile(dir / "q/vs.txt", "5");
  fs::create_directories(dir / "q/s");
  fs::create_directories(dir / "q/t");
  static const struct {
    const char* cwd;
    const char* source;
    const char* target;
    bool allowed;
  } cases[] = {
      {"r", "s", "t", false}, {"r", "./s/", "../r/t", false}, {"r/s", ".", "../t", false},
      {"q", "s", "t", true},  {"q/s", ".", "../t", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + ": " + c.source + " -> " + c.target);
    ConfinedPlatformWithCwd platform(dir.path(), dir / c.cwd);
    std::string sourceDir;
    std::string targetDir;
    sourceDir = Native(c.source);
    targetDir = Native(c.target);
    EXPECT_EQ(UpdateRefusal(platform, sourceDir, targetDir).empty(), c.allowed);
    // The absolute spelling decides the same.
    ConfinedPlatformWithCwd elsewhere(dir.path(), dir / "elsewhere");
    sourceDir = FullPathName(platform, sourceDir);
    targetDir = FullPathName(platform, targetDir);
    EXPECT_EQ(UpdateRefusal(elsewhere, sourceDir, targetDir).empty(), c.allowed);
  }
}

TEST(CheckVersionsTest, ARefusalSaysWhy) {
  TempDir dir;
  ConfinedPlatform platform(dir.path());
  static const struct {
    const char* source;  // null: no version file
    const char* target;
    std::string refusal;
  } cases[] = {
      {"9", "10", "Update refused: source version 9 is lower than target version 10."},
      {"-1", "0", "Update refused: source version -1 is lower than target version 0."},
      {"-2147483648", "2147483647",
       "Update refused: source version -2147483648 is lower than target version 2147483647."},
      {nullptr, "1", "Update refused: no vs.txt at or above the source."},
      {"10", "10", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source != nullptr ? c.source : "none") + " against " + c.target);
    fs::remove_all(dir / "s");
    fs::create_directories(dir / "s");
    if (c.source != nullptr) WriteFile(dir / "s/vs.txt", c.source);
    WriteFile(dir / "t/vs.txt", c.target);
    EXPECT_EQ(UpdateRefusal(platform, dir / "s", dir / "t"), c.refusal);
  }
}

}  // namespace
}  // namespace corvata
