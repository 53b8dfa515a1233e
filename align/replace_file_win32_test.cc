// Copies on Windows: the read-only and hidden attributes and the last-write time travel with the
// contents, as with CopyFileW.
#include <gtest/gtest.h>

#include <filesystem>

#include "align/replace_file.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Gives path the hidden attribute: the platform's mode carries it in the sticky bit.
void Hide(Platform& platform, const std::string& path) {
  File file;
  ASSERT_EQ(File::OpenForWriting(platform, path, &file), 0);
  ASSERT_EQ(platform.Write(file.get(), "hidden", 6), 0);
  ASSERT_EQ(platform.SetMode(file.get(), 01666), 0);
  EXPECT_EQ(file.Close(), 0);
}

TEST(ReplaceFileWin32Test, AHiddenSourceGivesAHiddenCopyAPlainOneAPlainCopy) {
  Platform& platform = SystemPlatform();
  TempDir dir;
  Hide(platform, dir / "hidden");
  WriteFile(dir / "plain", "plain");
  ASSERT_EQ(ReplaceByCopy(platform, dir / "hidden", dir / "hidden copy"), 0);
  ASSERT_EQ(ReplaceByCopy(platform, dir / "plain", dir / "plain copy"), 0);
  FileInfo info;
  ASSERT_EQ(platform.Stat(dir / "hidden copy", false, &info), 0);
  EXPECT_EQ(info.mode, 01666u);
  EXPECT_EQ(ReadFile(dir / "hidden copy"), "hidden");
  // The temporary file the copy was made in is hidden; the copy of a plain file is not.
  ASSERT_EQ(platform.Stat(dir / "plain copy", false, &info), 0);
  EXPECT_EQ(info.mode, 0666u);
}

TEST(ReplaceFileWin32Test, CopiesContentsTheReadOnlyMarkAndTheTime) {
  Platform& platform = SystemPlatform();
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only source" : "writable source");
    TempDir dir;
    const std::string src = dir / "src/f.bin";
    const std::string dst = dir / "dst/f.bin";
    const std::string contents(3 << 20, 'c');
    WriteFile(src, contents);
    WriteFile(dst, "an older and different text");
    const auto time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(src, time);
    if (readOnly) fs::permissions(src, fs::perms::owner_write, fs::perm_options::remove);
    ASSERT_EQ(ReplaceByCopy(platform, src, dst), 0);
    EXPECT_EQ(ReadFile(dst), contents);
    FileInfo from, to;
    ASSERT_EQ(platform.Stat(src, false, &from), 0);
    ASSERT_EQ(platform.Stat(dst, false, &to), 0);
    EXPECT_EQ(to.readOnly, readOnly);
    EXPECT_EQ(from.readOnly, readOnly);
    EXPECT_EQ(to.modifiedNs, from.modifiedNs);
    EXPECT_NE(to.inode, from.inode);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "dst")) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"f.bin"});  // no temporary file stays behind
    fs::permissions(src, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(dst, fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace
}  // namespace corvata
