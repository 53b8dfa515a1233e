// The listing on a POSIX system: symbolic links (dangling ones, links to files, loops through
// links to directories) and POSIX paths against the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "fs/list_files.h"
#include "fs/path_text.h"
#include "platform/fault_injecting_platform.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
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

TEST(FullPathNameTest, AgainstTheProcessCurrentDirectory) {
  InDirectory platform(SystemPlatform(), "/home/alice");
  EXPECT_EQ(FullPathName(platform, "src/"), "/home/alice/src");
  EXPECT_EQ(FullPathName(platform, "/a/../b"), "/b");
  EXPECT_EQ(FullPathName(platform, ""), "");
  InDirectory lost(SystemPlatform(), "");
  EXPECT_EQ(FullPathName(lost, "src"), "");  // nothing to resolve it against
  EXPECT_EQ(FullPathName(lost, "/a/./b/"), "/a/b");
}

// The listing the platform's own enumeration order gives: each directory's entries as readdir
// returns them, a subdirectory's files at the place of its entry.
void ExpectedListing(const std::string& dir, std::vector<std::string>& out) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string path = dir + "/" + entry.path().filename().string();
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
      WriteFile(root / name, name);
      WriteFile(root / "sub" / name, name);
      WriteFile(root / "sub/deeper" / name, name);
    }
    WriteFile(root / "sub/last", "x");
    fs::create_directories(root / "empty/inner");
    fs::create_symlink(root / "nowhere", root / "dangling");
    fs::create_symlink(root / "a.txt", root / "sub/link to a.txt");
  }

  TempDir dir;
  fs::path root = fs::path(dir.path()) / "root";
  Platform& platform = SystemPlatform();
};

TEST_F(ListFilesTest, FollowsThePlatformOrderDepthFirst) {
  std::vector<std::string> expected;
  ExpectedListing(root.string(), expected);
  ASSERT_EQ(expected.size(), 18u);

  std::vector<std::string> got;
  ListFiles(platform, root.string(), got, true);
  EXPECT_EQ(got, expected);

  // Each file exactly once: the regular files of the tree, the dangling link and the link to a
  // file.
  std::set<std::string> unique(got.begin(), got.end());
  EXPECT_EQ(unique.size(), got.size());
  std::vector<std::string> regular;
  for (const std::string& rel : FilesBelow(root.string())) regular.push_back(root / rel);
  for (const std::string& file : regular) EXPECT_EQ(unique.count(file), 1u) << file;
  EXPECT_EQ(unique.count(root / "dangling"), 1u);
  EXPECT_EQ(unique.count(root / "sub/link to a.txt"), 1u);
  EXPECT_EQ(unique.count(root / "sub/.hidden"), 1u);
}

TEST_F(ListFilesTest, EveryFormOfTheStartGivesTheSameAbsolutePaths) {
  std::vector<std::string> expected;
  ListFiles(platform, root.string(), expected, true);
  InDirectory inTemp(platform, dir.path());
  static const char* const forms[] = {"root",      "root/",       "./root", "root//",
                                      "x/../root", "root/sub/..", "../" /* + temp dir name */};
  for (std::string form : forms) {
    if (form == "../") form += fs::path(dir.path()).filename().string() + "/root";
    SCOPED_TRACE(form);
    std::vector<std::string> got;
    ListFiles(inTemp, form, got, true);
    EXPECT_EQ(got, expected);
  }
  std::vector<std::string> trailing;
  ListFiles(platform, root.string() + "/", trailing, true);
  EXPECT_EQ(trailing, expected);
}

TEST_F(ListFilesTest, WithoutRecursionSubdirectoriesAreIgnored) {
  std::vector<std::string> got;
  ListFiles(platform, root.string(), got, false);
  std::vector<std::string> expected;
  for (const char* name : {"a.txt", "z.txt", "m.txt", ".hidden", "q r.txt", "dangling"}) {
    expected.push_back(root / name);
  }
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST_F(ListFilesTest, KeepsEarlierEntriesAndAddsNothingForAMissingStartOrAFile) {
  std::vector<std::string> list{"earlier", "entries"};
  const Errors& errors = platform.errors();
  // What could not be listed is said, with the error.
  static const struct {
    const char* start;
    ErrorCode error;
  } cannot[] = {{"missing", errors.notFound}, {"a.txt", errors.notDirectory}};
  for (const auto& c : cannot) {
    std::vector<ListingFailure> failures = ListFiles(platform, root / c.start, list, true);
    ASSERT_EQ(failures.size(), 1u) << c.start;
    EXPECT_EQ(failures[0].path, root / c.start);
    EXPECT_EQ(failures[0].error, c.error);
  }
  std::vector<ListingFailure> failures = ListFiles(platform, "", list, true);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].error, errors.notFound);
  EXPECT_TRUE(ListFiles(platform, (root / "empty").string(), list, true).empty());
  EXPECT_EQ(list, (std::vector<std::string>{"earlier", "entries"}));
  ListFiles(platform, (root / "sub/deeper").string(), list, true);
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(list[0], "earlier");
  EXPECT_EQ(list[1], "entries");
}

TEST_F(ListFilesTest, LinkLoopsEndAndLinksOutOfTheTreeAreWalked) {
  fs::create_directory_symlink(root, root / "sub/up to root");
  fs::create_directory_symlink(root / "sub/deeper", root / "sub/deeper/self");
  WriteFile(dir / "outside/o.txt", "o");
  fs::create_directory_symlink(dir / "outside", root / "out1");
  fs::create_directory_symlink(dir / "outside", root / "sub/out2");

  std::vector<std::string> got;
  ListFiles(platform, root.string(), got, true);
  std::set<std::string> unique(got.begin(), got.end());
  EXPECT_EQ(unique.size(), got.size());
  EXPECT_EQ(got.size(), 20u);
  // A directory reached twice, but never inside itself, is listed under both names.
  EXPECT_EQ(unique.count(root / "out1/o.txt"), 1u);
  EXPECT_EQ(unique.count(root / "sub/out2/o.txt"), 1u);
  for (const std::string& path : got) {
    EXPECT_EQ(path.find("up to root"), std::string::npos) << path;
    EXPECT_EQ(path.find("self"), std::string::npos) << path;
  }
}

// A file system whose directories do not say what their entries are: the listing must ask.
class UntypedEntries : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  ErrorCode ReadDirectory(Handle dir, DirEntry* entry, bool* atEnd) override {
    ErrorCode error = real().ReadDirectory(dir, entry, atEnd);
    entry->type = FileType::kNone;
    return error;
  }
};

TEST_F(ListFilesTest, WithLinksAsEntriesEveryLinkIsListedAndNoneIsWalked) {
  fs::create_directory_symlink(root, root / "sub/up to root");
  WriteFile(dir / "outside/o.txt", "o");
  fs::create_directory_symlink(dir / "outside", root / "out1");
  fs::create_directory_symlink(dir / "nowhere", root / "sub/dangling dir");
  UntypedEntries untyped(platform);
  for (Platform* p : {&platform, static_cast<Platform*>(&untyped)}) {
    SCOPED_TRACE(p == &platform ? "typed entries" : "untyped entries");
    std::vector<std::string> got;
    EXPECT_TRUE(ListFiles(*p, root.string(), got, true, Links::kAsEntries).empty());
    // The regular files and every link, each once.
    std::set<std::string> expected;
    for (const std::string& rel : FilesBelow(root.string())) expected.insert(root / rel);
    for (const char* link :
         {"dangling", "sub/link to a.txt", "sub/up to root", "out1", "sub/dangling dir"}) {
      expected.insert(root / link);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<std::string>(expected.begin(), expected.end()));
  }
  // Following them, as a copy does, still reaches outside.
  std::vector<std::string> followed;
  ListFiles(platform, root.string(), followed, true);
  EXPECT_EQ(std::count(followed.begin(), followed.end(), root / "out1/o.txt"), 1);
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
  std::vector<ListingFailure> failures = ListFiles(locked, root.string(), got, true);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, root / "sub/deeper");
  EXPECT_EQ(failures[0].error, platform.errors().accessDenied);
  std::vector<std::string> expected;
  ExpectedListing(root.string(), expected);
  std::erase_if(expected, [](const std::string& p) { return p.find("/deeper/") != p.npos; });
  EXPECT_EQ(got, expected);
}

TEST_F(ListFilesTest, AnEnumerationErrorKeepsWhatTheDirectoryGaveSoFar) {
  std::vector<std::string> all;
  ListFiles(platform, (root / "sub/deeper").string(), all, true);
  ASSERT_EQ(all.size(), 5u);
  FaultInjectingPlatform failing(platform);
  // Directory call 1 opens, 2 and 3 read the first two entries, 4 fails.
  failing.FailNth(CallKind::kDirRead, 4, platform.errors().ioError);
  std::vector<std::string> got;
  std::vector<ListingFailure> failures =
      ListFiles(failing, (root / "sub/deeper").string(), got, true);
  EXPECT_TRUE(failing.Faulted());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, root / "sub/deeper");
  EXPECT_EQ(failures[0].error, platform.errors().ioError);
  EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + 2));
}

TEST(ListFilesDeepTest, ListsATreeDeeperThanTheLongestPathTheSystemTakesAtOnce) {
  // 300 levels of 16 characters: about 5,100 characters, more than PATH_MAX.
  TempDir dir;
  Platform& platform = SystemPlatform();
  const std::string level = "level-0123456789";
  std::vector<std::string> levels;
  std::string path = dir.path();
  for (int i = 0; i < 300; ++i) {
    path += "/" + level;
    ASSERT_EQ(platform.MakeDirectory(path), 0) << i;
    levels.push_back(path);
  }
  const std::string file = path + "/bottom.txt";
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(file, &h), 0);
  ASSERT_EQ(platform.Write(h, "x", 1), 0);
  ASSERT_EQ(platform.Close(h), 0);
  ASSERT_GT(file.size(), 4096u);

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
