// The listing of symbolic links, which only POSIX makes here (the rest is in list_files_test.cc):
// dangling ones and links to files listed, loops through links to directories ended, and links
// listed as entries of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "fs/list_files.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

// root/a.txt, root/sub/b.txt and root/sub/deeper/c.txt, with a dangling link (root/dangling)
// and a link to a file (root/sub/link to a.txt).
class LinkListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root + "/a.txt", "a");
    WriteFile(root + "/sub/b.txt", "b");
    WriteFile(root + "/sub/deeper/c.txt", "c");
    fs::create_symlink(root + "/nowhere", root + "/dangling");
    fs::create_symlink(root + "/a.txt", root + "/sub/link to a.txt");
  }

  // The listing, sorted, after a check that it names each file once.
  std::vector<std::string> Listed(Platform& p, bool recurse, Links links = Links::kFollow) {
    std::vector<std::string> got;
    EXPECT_TRUE(ListFiles(p, root, got, recurse, links).empty());
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size());
    std::sort(got.begin(), got.end());
    return got;
  }

  // root/relative for each one, sorted.
  std::vector<std::string> Paths(std::initializer_list<const char*> relative) const {
    std::vector<std::string> paths;
    for (const char* rel : relative) paths.push_back(root + "/" + rel);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TempDir dir;
  std::string root = dir / "root";
  Platform& platform = SystemPlatform();
};

TEST_F(LinkListingTest, ALinkToAFileAndADanglingLinkAreListedAsFiles) {
  EXPECT_EQ(Listed(platform, true),
            Paths({"a.txt", "dangling", "sub/b.txt", "sub/deeper/c.txt", "sub/link to a.txt"}));
  EXPECT_EQ(Listed(platform, false), Paths({"a.txt", "dangling"}));
}

TEST_F(LinkListingTest, LinkLoopsEndAndLinksOutOfTheTreeAreWalked) {
  fs::create_directory_symlink(root, root + "/sub/up to root");
  fs::create_directory_symlink(root + "/sub/deeper", root + "/sub/deeper/self");
  WriteFile(dir / "outside/o.txt", "o");
  fs::create_directory_symlink(dir / "outside", root + "/out1");
  fs::create_directory_symlink(dir / "outside", root + "/sub/out2");
  // A directory reached twice, but never inside itself, is listed under both names; a link to a
  // directory already open higher up the walk is not walked.
  EXPECT_EQ(Listed(platform, true),
            Paths({"a.txt", "dangling", "sub/b.txt", "sub/deeper/c.txt", "sub/link to a.txt",
                   "out1/o.txt", "sub/out2/o.txt"}));
}

TEST_F(LinkListingTest, AFileOrALinkToOneIsNoDirectoryToStartFrom) {
  for (const char* start : {"a.txt", "sub/link to a.txt"}) {
    std::vector<std::string> got;
    std::vector<ListingFailure> failures = ListFiles(platform, root + "/" + start, got, true);
    ASSERT_EQ(failures.size(), 1u) << start;
    EXPECT_EQ(failures[0].path, root + "/" + start);
    EXPECT_EQ(failures[0].error, platform.errors().notDirectory);
    EXPECT_TRUE(got.empty());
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

TEST_F(LinkListingTest, WithLinksAsEntriesEveryLinkIsListedAndNoneIsWalked) {
  fs::create_directory_symlink(root, root + "/sub/up to root");
  WriteFile(dir / "outside/o.txt", "o");
  fs::create_directory_symlink(dir / "outside", root + "/out1");
  fs::create_directory_symlink(dir / "nowhere", root + "/sub/dangling dir");
  UntypedEntries untyped(platform);
  for (Platform* p : {&platform, static_cast<Platform*>(&untyped)}) {
    SCOPED_TRACE(p == &platform ? "typed entries" : "untyped entries");
    // The regular files and every link, each once.
    EXPECT_EQ(Listed(*p, true, Links::kAsEntries),
              Paths({"a.txt", "sub/b.txt", "sub/deeper/c.txt", "dangling", "sub/link to a.txt",
                     "sub/up to root", "out1", "sub/dangling dir"}));
  }
  // Following them, as a copy does, still reaches outside.
  const std::vector<std::string> followed = Listed(platform, true);
  EXPECT_EQ(std::count(followed.begin(), followed.end(), root + "/out1/o.txt"), 1);
}

TEST_F(LinkListingTest, ALinkToTheDirectoryKeptOutIntoItOrAboveItIsAFailureAndNotWalked) {
  const std::string kept = dir / "t";
  WriteFile(kept + "/inner/t.txt", "t");
  WriteFile(dir / "outside/o.txt", "o");
  fs::create_directory_symlink(kept, root + "/same");
  fs::create_directory_symlink(kept + "/inner", root + "/inside");
  fs::create_directory_symlink("../..", root + "/sub/up");  // dir, which holds t
  fs::create_directory_symlink(dir / "outside", root + "/apart");
  UntypedEntries untyped(platform);
  for (Platform* p : {&platform, static_cast<Platform*>(&untyped)}) {
    SCOPED_TRACE(p == &platform ? "typed entries" : "untyped entries");
    std::vector<std::string> got;
    std::vector<ListingFailure> failures =
        ListFiles(*p, root, got, true, Links::kFollow, fs::canonical(kept).string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, Paths({"a.txt", "dangling", "sub/b.txt", "sub/deeper/c.txt", "sub/link to a.txt",
                          "apart/o.txt"}));
    std::set<std::string> failed;
    for (const ListingFailure& failure : failures) {
      EXPECT_EQ(failure.error, platform.errors().loop) << failure.path;
      failed.insert(failure.path);
    }
    EXPECT_EQ(failed, (std::set<std::string>{root + "/same", root + "/inside", root + "/sub/up"}));
  }
  // A directory kept out that is not there yet is still held by a link above it.
  std::vector<std::string> got;
  std::vector<ListingFailure> failures = ListFiles(platform, root, got, true, Links::kFollow,
                                                   fs::canonical(dir.path()).string() + "/new/t");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, root + "/sub/up");
  // Without a directory kept out, every link to a directory is walked.
  got.clear();
  EXPECT_TRUE(ListFiles(platform, root, got, true).empty());
  EXPECT_EQ(std::count(got.begin(), got.end(), root + "/same/inner/t.txt"), 1);
}

}  // namespace
}  // namespace corvata
