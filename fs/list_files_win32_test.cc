// The listing on Windows: the system's own enumeration order, every written form of the start
// (either separator, relative forms, the drive) giving the same absolute paths, and relative
// paths against a current directory on a drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

TEST(FullPathNameTest, AgainstTheProcessCurrentDirectoryOnADrive) {
  InDirectory platform(SystemPlatform(), "C:\\home\\alice");
  EXPECT_EQ(FullPathName(platform, "src/"), "C:\\home\\alice\\src");
  EXPECT_EQ(FullPathName(platform, "\\a\\..\\b"), "C:\\b");
  EXPECT_EQ(FullPathName(platform, "C:x"), "C:\\home\\alice\\x");
  EXPECT_EQ(FullPathName(platform, ""), "");
  InDirectory lost(SystemPlatform(), "");
  EXPECT_EQ(FullPathName(lost, "src"), "");  // nothing to resolve it against
}

// The listing FindFirstFileW and FindNextFileW give: each directory's entries in their order,
// a subdirectory's files at the place of its entry.
void ExpectedListing(const std::string& dir, std::vector<std::string>& out) {
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string path = dir + "\\" + entry.path().filename().string();
    if (entry.is_directory()) {
      ExpectedListing(path, out);
    } else {
      out.push_back(path);
    }
  }
}

class ListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.txt", "z.txt", "m.txt", ".hidden", "q r.txt"}) {
      WriteFile(root + "\\" + name, name);
      WriteFile(root + "\\sub\\" + name, name);
      WriteFile(root + "\\sub\\deeper\\" + name, name);
    }
    WriteFile(root + "\\sub\\last", "x");
    fs::create_directories(root + "\\empty\\inner");
  }

  TempDir dir;
  std::string root = dir / "root";
  Platform& platform = SystemPlatform();
};

TEST_F(ListFilesTest, FollowsThePlatformOrderDepthFirstWithBackslashes) {
  std::vector<std::string> expected;
  ExpectedListing(root, expected);
  ASSERT_EQ(expected.size(), 16u);
  std::vector<std::string> got;
  ListFiles(platform, root, got, true);
  EXPECT_EQ(got, expected);
  std::vector<std::string> regular;
  for (const std::string& rel : FilesBelow(root))
    regular.push_back(testing::Native(root + "/" + rel));
  std::sort(got.begin(), got.end());
  std::sort(regular.begin(), regular.end());
  EXPECT_EQ(got, regular);
}

TEST_F(ListFilesTest, EveryFormOfTheStartGivesTheSameAbsolutePaths) {
  std::vector<std::string> expected;
  ListFiles(platform, root, expected, true);
  ASSERT_EQ(expected.size(), 16u);
  InDirectory inTemp(platform, dir.path());
  const std::string tempName = fs::path(dir.path()).filename().string();
  const std::string forms[] = {
      "root",
      "root\\",
      "root/",
      ".\\root",
      "x\\..\\root",
      "root\\sub\\..",
      "..\\" + tempName + "\\root",
      "root\\\\",
      fs::path(root).generic_string(),   // C:/.../root
      dir.path().substr(0, 2) + "root",  // C:root, against the drive's directory
  };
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
    expected.push_back(root + "\\" + name);
  }
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST_F(ListFilesTest, KeepsEarlierEntriesAndAddsNothingForAMissingStartOrAFile) {
  std::vector<std::string> list{"earlier", "entries"};
  ListFiles(platform, root + "\\missing", list, true);
  ListFiles(platform, root + "\\a.txt", list, true);
  ListFiles(platform, "", list, true);
  ListFiles(platform, root + "\\empty", list, true);
  EXPECT_EQ(list, (std::vector<std::string>{"earlier", "entries"}));
  ListFiles(platform, root + "\\sub\\deeper", list, true);
  EXPECT_EQ(list.size(), 7u);
}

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
  EXPECT_EQ(failures[0].path, root + "\\sub\\deeper");
  EXPECT_EQ(failures[0].error, platform.errors().accessDenied);
  std::vector<std::string> expected;
  ExpectedListing(root, expected);
  std::erase_if(expected, [](const std::string& p) { return p.find("\\deeper\\") != p.npos; });
  EXPECT_EQ(got.size(), 11u);
  EXPECT_EQ(got, expected);
}

TEST_F(ListFilesTest, AnEnumerationErrorKeepsWhatTheDirectoryGaveSoFar) {
  std::vector<std::string> all;
  ListFiles(platform, root + "\\sub\\deeper", all, true);
  ASSERT_EQ(all.size(), 5u);
  FaultInjectingPlatform failing(platform);
  failing.FailNth(CallKind::kDirRead, 4, platform.errors().ioError);
  std::vector<std::string> got;
  std::vector<ListingFailure> failures = ListFiles(failing, root + "\\sub\\deeper", got, true);
  EXPECT_TRUE(failing.Faulted());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, root + "\\sub\\deeper");
  EXPECT_EQ(failures[0].error, platform.errors().ioError);
  EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + 2));
}

TEST(ListFilesDeepTest, ListsATreeLongerThanMaxPath) {
  // 200 levels of 16 characters: about 3,400 characters, far beyond MAX_PATH (260), which the
  // system calls pass through the \\?\ prefix. (Wine maps each path to a Unix one, so 4096
  // bytes are its own limit.)
  TempDir dir;
  Platform& platform = SystemPlatform();
  const std::string level = "level-0123456789";
  std::vector<std::string> levels;
  std::string path = dir.path();
  for (int i = 0; i < 200; ++i) {
    path += "\\" + level;
    ASSERT_EQ(platform.MakeDirectory(path), 0) << i;
    levels.push_back(path);
  }
  const std::string file = path + "\\bottom.txt";
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(file, &h), 0);
  ASSERT_EQ(platform.Write(h, "x", 1), 0);
  ASSERT_EQ(platform.Close(h), 0);
  ASSERT_GT(file.size(), 3000u);

  std::vector<std::string> got;
  ListFiles(platform, dir.path(), got, true);
  EXPECT_EQ(got, std::vector<std::string>{file});

  EXPECT_EQ(platform.RemoveFile(file), 0);
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    EXPECT_EQ(platform.RemoveEmptyDirectory(*it), 0);
  }
}

}  // namespace
}  // namespace corvata
