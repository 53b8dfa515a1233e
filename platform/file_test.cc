#include "platform/file.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Records what is closed, and can make closing a file fail (the handle is released all the same).
class ClosingPlatform : public ForwardingPlatform {
 public:
  ClosingPlatform() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode Close(Handle h) override {
    closedFiles.push_back(h);
    ErrorCode closed = real().Close(h);
    return closeError != 0 ? closeError : closed;
  }
  ErrorCode CloseDirectory(Handle h) override {
    closedDirectories.push_back(h);
    return real().CloseDirectory(h);
  }
  std::vector<Handle> closedFiles;
  std::vector<Handle> closedDirectories;
  ErrorCode closeError = 0;
};

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(path, "contents"); }
  ClosingPlatform platform;
  TempDir dir;
  std::string path = dir / "f";
};

TEST_F(FileTest, TheDestructorClosesTheFileOnce) {
  Handle handle = kNoHandle;
  {
    File file;
    ASSERT_EQ(File::OpenForReading(platform, path, &file), 0);
    ASSERT_TRUE(file.isOpen());
    handle = file.get();
    char c = 0;
    std::size_t got = 0;
    EXPECT_EQ(platform.Read(file.get(), &c, 1, &got), 0);
    EXPECT_EQ(c, 'c');
  }
  EXPECT_EQ(platform.closedFiles, std::vector<Handle>{handle});
}

TEST_F(FileTest, AFailedOpenLeavesTheFileEmpty) {
  File file;
  EXPECT_EQ(File::OpenForReading(platform, dir / "missing", &file), platform.errors().notFound);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.Close(), 0);
  EXPECT_TRUE(platform.closedFiles.empty());
}

TEST_F(FileTest, AMoveHandsTheFileOverAndAnAssignmentClosesTheOldOne) {
  File first, second;
  ASSERT_EQ(File::OpenForReading(platform, path, &first), 0);
  ASSERT_EQ(File::OpenForWriting(platform, dir / "g", &second), 0);
  const Handle a = first.get(), b = second.get();
  File moved(std::move(first));
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(moved.get(), a);
  EXPECT_TRUE(platform.closedFiles.empty());
  moved = std::move(second);
  EXPECT_EQ(platform.closedFiles, std::vector<Handle>{a});
  EXPECT_EQ(moved.get(), b);
  EXPECT_FALSE(second.isOpen());
}

TEST_F(FileTest, CloseReportsTheErrorAndOwnsNothingAfterwards) {
  File file;
  ASSERT_EQ(File::OpenForWriting(platform, dir / "g", &file), 0);
  platform.closeError = platform.errors().noSpace;
  EXPECT_EQ(file.Close(), platform.errors().noSpace);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(platform.closedFiles.size(), 1u);
}

TEST_F(FileTest, ReleaseGivesUpTheHandleWithoutClosingIt) {
  Handle handle = kNoHandle;
  {
    File file;
    ASSERT_EQ(File::OpenForReading(platform, path, &file), 0);
    handle = file.release();
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_TRUE(platform.closedFiles.empty());
  EXPECT_EQ(File(platform, handle).Close(), 0);
  EXPECT_EQ(platform.closedFiles, std::vector<Handle>{handle});
}

TEST_F(FileTest, ADirectoryAndTheOnesOpenedInItCloseThemselves) {
  WriteFile(dir / "sub/x", "");
  std::vector<Handle> opened;
  {
    Directory top;
    ASSERT_EQ(Directory::Open(platform, dir.path(), &top), 0);
    Directory sub;
    ASSERT_EQ(top.OpenAt("sub", &sub), 0);
    EXPECT_EQ(top.OpenAt("missing", &sub), platform.errors().notFound);
    ASSERT_TRUE(sub.isOpen());  // a failed open leaves the one held as it was
    DirEntry entry;
    bool atEnd = true;
    EXPECT_EQ(platform.ReadDirectory(sub.get(), &entry, &atEnd), 0);
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(entry.name, "x");
    opened = {top.get(), sub.get()};
    Directory moved(std::move(top));
    EXPECT_FALSE(top.isOpen());
    top.Close();
    EXPECT_TRUE(platform.closedDirectories.empty());
  }
  // Destroyed in reverse order: moved (the top directory), then sub; the moved-from top owns
  // nothing.
  EXPECT_EQ(platform.closedDirectories, opened);
}

}  // namespace
}  // namespace corvata
