// Copies on Windows: the read-only attribute and the last-write time travel with the contents.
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
