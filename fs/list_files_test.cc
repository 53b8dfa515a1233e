// The listing on the system the tests were built for, with its own path syntax: the system's own
// enumeration order, every written form of the start giving the same absolute paths, what cannot
// be listed, and trees deeper than one call of the system takes. Symbolic links, which only POSIX
// makes here, are in list_files_posix_test.cc.
#include "fs/list_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "fs/path_syntax.h"
#include "fs/path_text.h"
#include "platform/forwarding_platform.h"
#include "testing/fault_injecting_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::Native;
using testing::TempDir;
using testing::WriteFile;

// A platform whose current directory is the test's choice.
class InDirectory : public ForwardingPlatform {
 public:
  InDirectory(Platform& target, std::string cwd) : ForwardingPlatform(target), cwd_(cwd) {}
  ErrorCode CurrentDirectory(std::string* path) override {
    if (cwd_.empty()) return errors().notFound;  // as when it was removed
    *path = cwd_;
    return 0;
  }

 private:
  std::string cwd_;
};

// "C:" where paths have drives, else nothing.
std::string Drive() { return NativeSyntax().drives ? "C:" : ""; }

TEST(FullPathNameTest, AgainstTheProcessCurrentDirectory) {
  InDirectory platform(SystemPlatform(), Native(Drive() + "/home/alice"));
  struct Case {
    std::string path;
    std::string full;  // written with '/'
  };
  std::vector<Case> cases = {
      {"src/", Drive() + "/home/alice/src"},
      {Native("/a/../b"), Drive() + "/b"},  // a root takes the current directory's drive
      {"", ""},
  };
  if (NativeSyntax().drives) cases.push_back({"C:x", "C:/home/alice/x"});
  for (const Case& c : cases) {
    EXPECT_EQ(FullPathName(platform, c.path), Native(c.full)) << c.path;
  }
  InDirectory lost(SystemPlatform(), "");
  EXPECT_EQ(FullPathName(lost, "src"), "");  // nothing to resolve it against
  EXPECT_EQ(FullPathName(lost, Native("/a/./b/")), Native("/a/b"));
}

// The listing the platform's own enumeration order gives: each directory's entries as the system
// returns them, a subdirectory's files at the place of its entry.
void ExpectedListing(const std::string& dir, std::vector<std::string>& out) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::u8string name = entry.path().filename().u8string();
    const std::string path = dir + testing::kSeparator + std::string(name.begin(), name.end());
    std::error_code ec;
    if (fs::is_directory(entry.path(), ec)) {
      ExpectedListing(path, out);
    } else if (fs::is_regular_file(entry.path(), ec) || !fs::exists(entry.path(), ec)) {
      out.push_back(path);  // a regular file, or a link that leads nowhere
    }
  }
}

class ListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Many entries per directory, so that an order other than the platform's shows.
    for (const char* name : {"a.txt", "z.txt", "m.txt", ".hidden", "q r.txt"}) {
      WriteFile(dir / ("root/" + std::string(name)), name);
      WriteFile(dir / ("root/sub/" + std::string(name)), name);
      WriteFile(dir / ("root/sub/deeper/" + std::string(name)), name);
    }
    WriteFile(dir / "root/sub/last", "x");
    fs::create_directories(dir / "root/empty/inner");
  }

  // root/relative, written with the system's separator.
  std::string At(const std::string& relative) const { return dir / ("root/" + relative); }

  TempDir dir;
  std::string root = dir / "root";
  Platform& platform = SystemPlatform();
};

TEST_F(ListFilesTest, FollowsThePlatformOrderDepthFirst) {
  std::vector<std::string> expected;
  ExpectedListing(root, expected);
  ASSERT_EQ(expected.size(), 16u);

  std::vector<std::string> got;
  ListFiles(platform, root, got, true);
  EXPECT_EQ(got, expected);

  // Each regular file of the tree exactly once, hidden ones too.
  std::vector<std::string> regular;
  for (const std::string& rel : FilesBelow(root)) regular.push_back(At(rel));
  std::sort(got.begin(), got.end());
  std::sort(regular.begin(), regular.end());
  EXPECT_EQ(got, regular);
  EXPECT_EQ(std::count(got.begin(), got.end(), At("sub/.hidden")), 1);
}

TEST_F(ListFilesTest, EveryFormOfTheStartGivesTheSameAbsolutePaths) {
  std::vector<std::string> expected;
  ListFiles(platform, root, expected, true);
  ASSERT_EQ(expected.size(), 16u);
  InDirectory inTemp(platform, dir.path());
  const std::string tempName = fs::path(dir.path()).filename().string();
  // Written with '/'; each is tried with the system's separator and, where '/' is one of
  // several, as written too.
  const std::string relative[] = {
      "root", "root/", "./root", "root//", "x/../root", "root/sub/..", "../" + tempName + "/root",
  };
  std::vector<std::string> forms;
  for (const std::string& form : relative) {
    forms.push_back(Native(form));
    if (Native(form) != form) forms.push_back(form);
  }
  forms.push_back(root + testing::kSeparator);
  forms.push_back(fs::path(root).generic_string());  // C:/.../root on Windows
  if (NativeSyntax().drives) {
    forms.push_back(dir.path().substr(0, 2) + "root");  // C:root, against the drive's directory
  }
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    std::vector<std::string> got;
    ListFiles(inTemp, form, got, true);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(ListFilesTest, WithoutRecursionSubdirectoriesAreIgnored) {
  std::vector<std::string> got;
  ListFiles(platform, root, got, false);
  std::vector<std::string> expected;
  for (const char* name : {"a.txt", "z.txt", "m.txt", ".hidden", "q r.txt"}) {
    expected.push_back(At(name));
  }
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST_F(ListFilesTest, KeepsEarlierEntriesAndAddsNothingForAMissingStartOrAFile) {
  std::vector<std::string> list{"earlier", "entries"};
  const Errors& errors = platform.errors();
  // What could not be listed is said, with the error.
  const struct {
    const char* start;
    std::optional<ErrorCode> error;  // none: the system's own (list_files_posix_test.cc)
  } cannot[] = {{"missing", errors.notFound}, {"a.txt", std::nullopt}};
  for (const auto& c : cannot) {
    std::vector<ListingFailure> failures = ListFiles(platform, At(c.start), list, true);
    ASSERT_EQ(failures.size(), 1u) << c.start;
    EXPECT_EQ(failures[0].path, At(c.start));
    EXPECT_NE(failures[0].error, 0);
    if (c.error) {
      EXPECT_EQ(failures[0].error, *c.error);
    }
  }
  std::vector<ListingFailure> failures = ListFiles(platform, "", list, true);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].error, errors.notFound);
  EXPECT_TRUE(ListFiles(platform, At("empty"), list, true).empty());
  EXPECT_EQ(list, (std::vector<std::string>{"earlier", "entries"}));
  ListFiles(platform, At("sub/deeper"), list, true);
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], "earlier");
  EXPECT_EQ(list[1], "entries");
}

// Fails the opening of every subdirectory of the given name.
class UnreadableSubdirectory : public ForwardingPlatform {
 public:
  UnreadableSubdirectory(Platform& target, std::string name)
      : ForwardingPlatform(target), name_(std::move(name)) {}
  ErrorCode OpenDirectoryAt(Handle parent, const std::string& name, Handle* dir) override {
    if (name == name_) return errors().accessDenied;
    return real().OpenDirectoryAt(parent, name, dir);
  }

 private:
  std::string name_;
};

TEST_F(ListFilesTest, AnUnreadableSubdirectoryAddsNothingAndTheWalkGoesOn) {
  UnreadableSubdirectory locked(platform, "deeper");
  std::vector<std::string> got;
  std::vector<ListingFailure> failures = ListFiles(locked, root, got, true);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, At("sub/deeper"));
  EXPECT_EQ(failures[0].error, platform.errors().accessDenied);
  std::vector<std::string> expected;
  ExpectedListing(root, expected);
  const std::string below = At("sub/deeper") + testing::kSeparator;
  std::erase_if(expected, [&](const std::string& p) { return p.rfind(below, 0) == 0; });
  EXPECT_EQ(got.size(), 11u);
  EXPECT_EQ(got, expected);
}

TEST_F(ListFilesTest, TheDirectoryKeptOutIsNeverEnteredNorIsTheStartWhenItIsThatOne) {
  const std::string kept = ResolvedPathName(platform, At("sub"));
  std::vector<std::string> got;
  std::vector<ListingFailure> failures = ListFiles(platform, root, got, true, Links::kFollow, kept);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, At("sub"));
  EXPECT_EQ(failures[0].error, platform.errors().loop);
  std::vector<std::string> expected;
  ExpectedListing(root, expected);
  const std::string below = At("sub") + testing::kSeparator;
  std::erase_if(expected, [&](const std::string& p) { return p.rfind(below, 0) == 0; });
  EXPECT_EQ(got, expected);
  // The same for a move's listing, and for a start that is the directory kept out.
  got.clear();
  EXPECT_EQ(ListFiles(platform, root, got, true, Links::kAsEntries, kept).size(), 1u);
  EXPECT_EQ(got, expected);
  got.clear();
  failures = ListFiles(platform, At("sub"), got, true, Links::kFollow, kept);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].error, platform.errors().loop);
  EXPECT_TRUE(got.empty());
}

TEST_F(ListFilesTest, AnEnumerationErrorKeepsWhatTheDirectoryGaveSoFar) {
  std::vector<std::string> all;
  ListFiles(platform, At("sub/deeper"), all, true);
  ASSERT_EQ(all.size(), 5u);
  FaultInjectingPlatform failing(platform);
  // Directory call 1 opens, 2 and 3 read the first two entries, 4 fails.
  failing.FailNth(CallKind::kDirRead, 4, platform.errors().ioError);
  std::vector<std::string> got;
  std::vector<ListingFailure> failures = ListFiles(failing, At("sub/deeper"), got, true);
  EXPECT_TRUE(failing.Faulted());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, At("sub/deeper"));
  EXPECT_EQ(failures[0].error, platform.errors().ioError);
  EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + 2));
}

TEST(ListFilesDeepTest, ListsATreeDeeperThanTheLongestPathTheSystemTakesAtOnce) {
  // Levels of 16 characters, beyond PATH_MAX on POSIX and many times MAX_PATH on Windows.
  TempDir dir;
  Platform& platform = SystemPlatform();
  const std::string level = "level-0123456789";
  std::vector<std::string> levels;
  std::string path = dir.path();
  while (path.size() < testing::kLongPathLength) {
    path += testing::kSeparator + level;
    ASSERT_EQ(platform.MakeDirectory(path), 0) << path.size();
    levels.push_back(path);
  }
  const std::string file = path + testing::kSeparator + "bottom.txt";
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(file, &h), 0);
  ASSERT_EQ(platform.Write(h, "x", 1), 0);
  ASSERT_EQ(platform.Close(h), 0);
  ASSERT_GT(file.size(), testing::kLongPathLength);

  std::vector<std::string> got;
  ListFiles(platform, dir.path(), got, true);
  EXPECT_EQ(got, std::vector<std::string>{file});

  // The temporary directory's own removal goes through paths of normal length only.
  EXPECT_EQ(platform.RemoveFile(file), 0);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    EXPECT_EQ(platform.RemoveEmptyDirectory(*it), 0);
  }
}

}  // namespace
}  // namespace corvata
