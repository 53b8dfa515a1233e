// Trees that a careless tree walker gets wrong: odd names, a depth beyond the system's path limit
// (PATH_MAX, or MAX_PATH on Windows), directories that cannot be read, files that change while
// they are read. Listing, fingerprint, copy and move must handle each in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "align/log_file.h"
#include "align/selection.h"
#include "align/transfer.h"
#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/table_crc32.h"
#include "fs/list_files.h"
#include "fs/path_name.h"
#include "testing/special_platform.h"
#include "testing/test_job.h"
#include "tests/hostile_names.h"
#include "tests/recording_progress.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::kSeparator;
using testing::Native;
using testing::TempDir;

// Files written and read through the platform, which reaches paths of any length.
void Put(Platform& platform, const std::string& path, const std::string& contents) {
  std::size_t cut = path.rfind(kSeparator);
  ASSERT_EQ(PathName::MakeDirectoryTree(platform, path.substr(0, cut)), 0) << path.size();
  Handle h = kNoHandle;
  ASSERT_EQ(platform.OpenForWriting(path, &h), 0) << path.size();
  ASSERT_EQ(platform.Write(h, contents.data(), contents.size()), 0);
  ASSERT_EQ(platform.Close(h), 0);
}

std::string Get(Platform& platform, const std::string& path) {
  Handle h = kNoHandle;
  if (platform.OpenForReading(path, &h) != 0) return "<missing>";
  std::string contents;
  char buffer[4096];
  for (std::size_t got; platform.Read(h, buffer, sizeof buffer, &got) == 0 && got > 0;) {
    contents.append(buffer, got);
  }
  platform.Close(h);
  return contents;
}

// Removes a tree of any depth, deepest entries first.
void RemoveTree(Platform& platform, const std::string& dir) {
  Handle h = kNoHandle;
  if (platform.OpenDirectory(dir, &h) != 0) return;
  std::vector<DirEntry> entries;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    if (platform.ReadDirectory(h, &entry, &atEnd) != 0 || atEnd) break;
    entries.push_back(entry);
  }
  platform.CloseDirectory(h);
  for (const DirEntry& entry : entries) {
    std::string path = dir + kSeparator + entry.name;
    if (entry.type == FileType::kDirectory) {
      RemoveTree(platform, path);
      platform.RemoveEmptyDirectory(path);
    } else {
      platform.RemoveFile(path);
    }
  }
}

class HostileTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { RemoveTree(platform, dir.path()); }

  // Aligns src into dst the way a run does: list, select, transfer. Returns how many files and
  // unreadable directories were not aligned.
  std::size_t Align(Platform& p, TransferMode mode) {
    AlignmentOptions options;
    options.sourceDir = src;
    options.targetDir = dst;
    options.transferMode = mode;
    testing::RecordingProgress progress(p);
    SourceListing listing =
        ListSourceFiles(p, log, progress, testing::TestJob(p, options), true);
    const AlignedList list =
        SelectPairs(p, testing::TestJob(p, options), true, listing.files).pairs;
    return listing.unreadable +
           testing::TestTransfer(p, log, progress, options, std::nullopt).Run(list).notAligned;
  }

  LogFile log;
  SpecialPlatform platform;  // the real disk without the pause between files
  TempDir dir;
  std::string src = dir / "src";
  std::string dst = dir / "dst";
};

TEST_F(HostileTreeTest, OddNamesAreListedFingerprintedCopiedAndMovedExactly) {
  std::vector<std::string> names;
  std::uint32_t expected = 0;
  int i = 0;
  for (const std::string& name : testing::kHostileNames) {
    const std::string contents = "file " + std::to_string(i++) + " " + name;
    Put(platform, src + Native("/sub/") + name, contents);
    names.push_back("sub/" + name);
    expected ^= TableCrc32(0, contents.data(), contents.size());
  }
  std::sort(names.begin(), names.end());

  std::vector<std::string> listed;
  ListFiles(platform, src, listed, true);
  for (std::string& path : listed) {
    path = path.substr(src.size() + 1);
    std::replace(path.begin(), path.end(), kSeparator, '/');
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, names);
  EXPECT_EQ(ComputeFingerprint(platform, src), expected);

  EXPECT_EQ(Align(platform, TransferMode::kCopy), 0u);
  EXPECT_EQ(testing::FilesBelow(dst), names);
  for (const std::string& name : names) {
    EXPECT_EQ(Get(platform, dst + Native("/" + name)), Get(platform, src + Native("/" + name)))
        << name;
  }

  RemoveTree(platform, dst);
  EXPECT_EQ(Align(platform, TransferMode::kMove), 0u);
  EXPECT_EQ(testing::FilesBelow(dst), names);
  EXPECT_TRUE(testing::FilesBelow(src).empty());
  EXPECT_EQ(ComputeFingerprint(platform, dst), expected);
}

TEST_F(HostileTreeTest, ATreeDeeperThanPathMaxIsHandledInFull) {
  std::string deep;
  while (deep.size() < testing::kDeepTreeLength) deep += kSeparator + std::string(200, 'd');
  const std::string shallowFile = Native("/top.txt");
  const std::string deepFile = deep + Native("/bottom.txt");
  Put(platform, src + shallowFile, "top");
  Put(platform, src + deepFile, "bottom of a very deep tree");

  std::vector<std::string> listed;
  ListFiles(platform, src, listed, true);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{src + deepFile, src + shallowFile}));
  const std::uint32_t fingerprint = ComputeFingerprint(platform, src);
  EXPECT_EQ(fingerprint, TableCrc32(0, "top", 3) ^ TableCrc32(0, "bottom of a very deep tree", 26));

  EXPECT_EQ(Align(platform, TransferMode::kCopy), 0u);
  EXPECT_EQ(Get(platform, dst + deepFile), "bottom of a very deep tree");
  EXPECT_EQ(ComputeFingerprint(platform, dst), fingerprint);

  RemoveTree(platform, dst);
  EXPECT_EQ(Align(platform, TransferMode::kMove), 0u);
  EXPECT_EQ(Get(platform, dst + deepFile), "bottom of a very deep tree");
  EXPECT_EQ(Get(platform, src + deepFile), "<missing>");
  EXPECT_EQ(ComputeFingerprint(platform, dst), fingerprint);
}

// A subdirectory that cannot be read (root reads anything, so the refusal is simulated).
class UnreadableDirectory : public SpecialPlatform {
 public:
  ErrorCode OpenDirectoryAt(Handle parent, const std::string& name, Handle* d) override {
    if (name == "locked") return errors().accessDenied;
    return real().OpenDirectoryAt(parent, name, d);
  }
};

TEST_F(HostileTreeTest, ADirectoryThatCannotBeReadHasNoFingerprintAndIsNotAligned) {
  Put(platform, src + Native("/a/one"), "1");
  Put(platform, src + Native("/locked/secret"), "s");
  Put(platform, src + Native("/z/two"), "2");
  UnreadableDirectory unreadable;
  const std::string locked = src + Native("/locked");
  const std::string denied = std::to_string(platform.errors().accessDenied);
  try {
    ComputeFingerprint(unreadable, src);
    ADD_FAILURE() << "a fingerprint of what could be read";
  } catch (const CorvataException& e) {
    EXPECT_EQ(e.GetMessageText(), "Cannot read " + locked + ": error code " + denied + ".");
  }
  // The rest is aligned, and the directory counts as not aligned.
  EXPECT_EQ(Align(unreadable, TransferMode::kCopy), 1u);
  EXPECT_EQ(testing::FilesBelow(dst), (std::vector<std::string>{"a/one", "z/two"}));
}

// Changes a file between the moment it is listed and the moment it is read.
class ChangingFile : public SpecialPlatform {
 public:
  ChangingFile(std::string path, std::string change) : path_(std::move(path)), change_(change) {}
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    if (p == path_) {
      if (change_ == "vanish") {
        RemoveFile(p);
      } else if (!done_) {
        done_ = true;
        ErrorCode opened = real().OpenForReading(p, h);
        // Grows while open: what was there when the copy began is what the copy holds. Windows
        // keeps writers out of a file the copy has open for reading instead.
        std::error_code refused;
        std::filesystem::resize_file(p, 3 << 20, refused);
        if (refused) {
          EXPECT_EQ(refused, std::errc::permission_denied);
        }
        return opened;
      }
    }
    return real().OpenForReading(p, h);
  }

 private:
  std::string path_;
  std::string change_;
  bool done_ = false;
};

TEST_F(HostileTreeTest, AFileThatVanishesOrGrowsWhileItIsReadIsHandled) {
  Put(platform, src + Native("/a"), "stays");
  Put(platform, src + Native("/b"), "vanishes");
  {
    ChangingFile vanishing(src + Native("/b"), "vanish");
    // Gone before the fingerprint reads it: the tree changed under it, and it has no value.
    EXPECT_THROW(ComputeFingerprint(vanishing, src), CorvataException);
  }
  Put(platform, src + Native("/b"), "vanishes");
  {
    ChangingFile vanishing(src + Native("/b"), "vanish");
    std::vector<std::string> files;
    ListFiles(vanishing, src, files, true);
    AlignmentOptions options;
    options.sourceDir = src;
    options.targetDir = dst;
    const AlignedList list =
        SelectPairs(vanishing, testing::TestJob(vanishing, options), true, PathList::Of(files))
            .pairs;
    // Between the check that the source exists and its copy: a failed copy, not a crash.
    testing::RecordingProgress progress(vanishing);
    TransferResult result;
    EXPECT_NO_THROW(
        result = testing::TestTransfer(vanishing, log, progress, options, std::nullopt).Run(list));
    EXPECT_EQ(result.notAligned, 1u);
    EXPECT_EQ(Get(platform, dst + Native("/a")), "stays");
    EXPECT_EQ(Get(platform, dst + Native("/b")), "<missing>");
  }
  Put(platform, src + Native("/b"), std::string(1 << 20, 'g'));
  RemoveTree(platform, dst);
  {
    ChangingFile growing(src + Native("/b"), "grow");
    EXPECT_EQ(Align(growing, TransferMode::kCopy), 0u);
    const std::string copied = Get(platform, dst + Native("/b"));
    // Complete up to the size it had when the copy began; never a torn mixture.
    EXPECT_GE(copied.size(), std::size_t{1} << 20);
    EXPECT_EQ(copied.substr(0, 1 << 20), std::string(1 << 20, 'g'));
  }
}

}  // namespace
}  // namespace corvata
