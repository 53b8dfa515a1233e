// Copies on a POSIX system: every permission bit but set-user-id and set-group-id travels, and
// a symbolic link at the target is replaced, never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "align/replace_file.h"
#include "align/replace_file_test_support.h"
#include "fingerprint/table_crc32.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::EntriesOf;
using testing::NoKernelCopy;
using testing::RandomBytes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class ReplaceFilePosixTest : public ::testing::Test {
 protected:
  FileInfo Info(const std::string& path) {
    FileInfo info;
    EXPECT_EQ(platform.Stat(path, false, &info), 0) << path;
    return info;
  }

  Platform& platform = SystemPlatform();
  TempDir dir;
  std::string src = dir / "src/f.bin";
  std::string dst = dir / "dst/f.bin";
};

TEST_F(ReplaceFilePosixTest, CopiesContentsPermissionsAndTimeOnEveryDataPath) {
  const Errors& errors = platform.errors();
  static const struct {
    std::size_t size;
    int noKernelCopy;  // 0: the kernel's own path; else the error it pretends
  } cases[] = {
      {0, 0},
      {1, 0},
      {(3u << 20) + 7, 0},
      {1, 1},
      {(3u << 20) + 7, 1},
      {(3u << 20) + 7, 2},
      {(3u << 20) + 7, 3},
      {0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, kernel copy case " << c.noKernelCopy);
    const ErrorCode pretend[] = {0, errors.notSupported, errors.crossDevice,
                                 errors.invalidArgument};
    NoKernelCopy copying(platform, pretend[c.noKernelCopy]);
    const std::string contents = RandomBytes(c.size);
    WriteFile(src, contents);
    WriteFile(dst, "an older and different text");
    // Set-user-id and set-group-id do not travel; the sticky bit and the rest do.
    fs::permissions(src, static_cast<fs::perms>(07751));
    const auto time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) +
                      std::chrono::nanoseconds(123456789);
    fs::last_write_time(src, time);

    // The CRC of what was placed, on the way or read back, is the CRC of the contents.
    std::uint32_t placed = 0x5eed;
    ASSERT_EQ(ReplaceByCopy(copying, src, dst, &placed), 0);
    EXPECT_EQ(placed, TableCrc32(0, contents.data(), contents.size()));
    EXPECT_EQ(ReadFile(dst), contents);
    EXPECT_EQ(Info(dst).mode, 01751u);
    EXPECT_EQ(Info(dst).modifiedNs, Info(src).modifiedNs);
    EXPECT_EQ(Info(src).mode, 07751u);
    EXPECT_EQ(ReadFile(src), contents);
    EXPECT_EQ(EntriesOf(dir / "dst"), std::vector<std::string>{"f.bin"});
    if (c.noKernelCopy != 0 && c.size > 0) {
      EXPECT_EQ(copying.refused, 1);
    }
    fs::permissions(src, fs::perms::owner_all);
  }
}

TEST_F(ReplaceFilePosixTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  WriteFile(src, "new contents");
  WriteFile(dir / "victim", "must stay");
  fs::permissions(dir / "victim", fs::perms::owner_read);  // a read-only file behind the link
  fs::create_directories(dir / "dst");
  fs::create_symlink(dir / "victim", dst);
  ASSERT_EQ(ReplaceByCopy(platform, src, dst), 0);
  EXPECT_FALSE(fs::is_symlink(dst));
  EXPECT_EQ(ReadFile(dst), "new contents");
  EXPECT_EQ(ReadFile(dir / "victim"), "must stay");

  // A link to the source itself is not the source: the link goes, the source stays whole.
  fs::remove(dst);
  fs::create_symlink(src, dst);
  ASSERT_EQ(ReplaceByCopy(platform, src, dst), 0);
  EXPECT_FALSE(fs::is_symlink(dst));
  EXPECT_EQ(ReadFile(dst), "new contents");
  EXPECT_EQ(ReadFile(src), "new contents");
}

TEST_F(ReplaceFilePosixTest, TheSourcesOwnEntryReachedThroughALinkIsNeitherCopiedNorMoved) {
  WriteFile(src, "only copy");
  fs::create_symlink(dir / "src", dir / "dst");
  const FileInfo before = Info(src);
  ASSERT_TRUE(IsSameEntry(platform, src, dst));
  EXPECT_EQ(ReplaceByCopy(platform, src, dst), platform.errors().invalidArgument);
  EXPECT_EQ(ReplaceByMove(platform, src, dst), platform.errors().invalidArgument);
  EXPECT_EQ(ReadFile(src), "only copy");
  EXPECT_EQ(Info(src).inode, before.inode);
  EXPECT_EQ(EntriesOf(dir / "src"), std::vector<std::string>{"f.bin"});
  // Two names of the file in two directories are two entries.
  fs::create_directories(dir / "other");
  fs::create_hard_link(src, dir / "other/f.bin");
  EXPECT_FALSE(IsSameEntry(platform, src, dir / "other/f.bin"));
  EXPECT_FALSE(IsSameEntry(platform, src, dir / "missing"));
}

// The room a file takes on the disk.
std::uint64_t AllocatedBytes(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// A file system that cannot tell where a file's holes are.
class NoHoles : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  ErrorCode FindData(Handle, std::uint64_t, std::uint64_t*, std::uint64_t*) override {
    ++asked;
    return errors().notSupported;
  }
  int asked = 0;
};

constexpr std::uint64_t kSparseSize = 40u << 20;
// Data at the start, in the middle and at the end; a hole at the start and the end; one byte
// of data alone.
const struct SparseLayout {
  const char* what;
  std::vector<testing::DataPiece> pieces;
} kSparseLayouts[] = {
    {"data at start, middle and end",
     {{0, 65536}, {kSparseSize / 2 + 4096, 100000}, {kSparseSize - 8192, 8192}}},
    {"ends in a hole", {{0, 4096}, {(3u << 20) + 17, 5000}}},
    {"starts with a hole", {{kSparseSize - (1u << 20), 1u << 20}}},
    {"one byte", {{kSparseSize / 2, 1}}},
    {"all holes", {}},
};

TEST_F(ReplaceFilePosixTest, HolesStayHolesOnEveryDataPath) {
  for (const SparseLayout& layout : kSparseLayouts) {
    const std::string contents = testing::WriteSparseFile(src, kSparseSize, layout.pieces);
    std::uint64_t data = 0;
    for (const auto& piece : layout.pieces) data += piece.size;
    if (AllocatedBytes(src) >= kSparseSize) GTEST_SKIP() << "this file system has no holes";
    const std::uint32_t expectedCrc = TableCrc32(0, contents.data(), contents.size());
    for (bool kernel : {true, false}) {
      for (bool withCrc : {true, false}) {
        SCOPED_TRACE(::testing::Message() << layout.what << (kernel ? ", kernel copy" : ", loop")
                                          << (withCrc ? ", CRC taken" : ""));
        NoKernelCopy copying(platform, kernel ? 0 : platform.errors().notSupported);
        WriteFile(dst, "an older and different text");
        std::uint32_t placed = 0x5eed;
        ASSERT_EQ(ReplaceByCopy(copying, src, dst, withCrc ? &placed : nullptr), 0);
        EXPECT_EQ(Info(dst).size, kSparseSize);
        EXPECT_TRUE(ReadFile(dst) == contents);
        // The data rounded up to whole blocks, and some room for the file system's own records.
        EXPECT_LE(AllocatedBytes(dst), data + layout.pieces.size() * 8192 + 65536);
        if (withCrc) {
          EXPECT_EQ(placed, expectedCrc);
        }
        EXPECT_EQ(copying.refused, kernel || layout.pieces.empty() ? 0 : 1);
      }
    }
  }
}

// Told there are no holes, a sparse file is copied whole as data; a file that takes its whole
// size on the disk has no hole to keep, and its holes are not even looked for. Either way the
// copy is the same file, its CRC the same, by the kernel or through the buffer.
TEST_F(ReplaceFilePosixTest, WithoutHolesToldOrNoneToFindTheWholeFileIsCopiedAsData) {
  const std::string sparse = testing::WriteSparseFile(src, kSparseSize, kSparseLayouts[0].pieces);
  const std::string dense = RandomBytes(300000);
  static const struct {
    const char* name;
    bool sparseSource;
    int holesAsked;
  } cases[] = {{"sparse, told it has none", true, 1}, {"no hole on the disk", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& contents = c.sparseSource ? sparse : dense;
    if (c.sparseSource) {
      testing::WriteSparseFile(src, kSparseSize, kSparseLayouts[0].pieces);
    } else {
      WriteFile(src, dense);
      ASSERT_GE(AllocatedBytes(src), dense.size());
    }
    for (bool kernel : {true, false}) {
      SCOPED_TRACE(kernel ? "kernel copy" : "loop");
      NoHoles noHoles(platform);
      NoKernelCopy copying(noHoles, kernel ? 0 : platform.errors().notSupported);
      WriteFile(dst, "an older and different text");
      std::uint32_t placed = 0;
      ASSERT_EQ(ReplaceByCopy(copying, src, dst, &placed), 0);
      EXPECT_EQ(noHoles.asked, c.holesAsked);
      EXPECT_EQ(Info(dst).size, contents.size());
      EXPECT_TRUE(ReadFile(dst) == contents);
      EXPECT_EQ(placed, TableCrc32(0, contents.data(), contents.size()));
    }
  }
}

}  // namespace
}  // namespace corvata
