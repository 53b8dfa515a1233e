// The transfer on a POSIX system: a read-only source gives a target with only the owner's write
// bit added to its permissions; a move carries symbolic links as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "align/selection.h"
#include "align/transfer.h"
#include "align/log_file.h"
#include "fingerprint/fingerprint.h"
#include "platform/forwarding_platform.h"
#include "tests/recording_progress.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;

TEST(TransferPosixTest, AReadOnlyHiddenSourceGivesATargetWithTheOwnerWriteBitAdded) {
  testing::TempDir dir;
  const std::string src = dir / "src/.hidden";
  const std::string dst = dir / "dst/.hidden";
  testing::WriteFile(src, "secret");
  fs::permissions(src, fs::perms::owner_read | fs::perms::group_read);
  testing::RecordingProgress progress(SystemPlatform());
  LogFile closedLog;
  TransferResult result =
      Transfer(SystemPlatform(), closedLog, progress, AlignmentOptions{}, std::nullopt)
          .Run({{src, dst}});
  EXPECT_EQ(result.aligned, 1u);
  EXPECT_EQ(result.notAligned, 0u);
  EXPECT_EQ(testing::ReadFile(dst), "secret");
  EXPECT_EQ(fs::status(dst).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(src).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

class NoPause : public ForwardingPlatform {
 public:
  NoPause() : ForwardingPlatform(SystemPlatform()) {}
  void Sleep(std::chrono::milliseconds) override {}
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened.push_back(path);
    }
    return real().OpenForReading(path, file);
  }
  // Every path opened for reading, in order.
  std::vector<std::string> opened;

 private:
  std::mutex mutex_;
};

// What a run does with options past its gates, its pauses left out: the source listed, the pairs
// selected and transferred, with nothing logged.
struct Aligned {
  std::size_t unreadable;  // source directories that could not be read
  std::size_t selected;
  TransferResult transferred;
};
Aligned ListSelectTransfer(const AlignmentOptions& options, const TreeCrcs* checked = nullptr,
                           NoPause* watching = nullptr) {
  NoPause own;
  NoPause& platform = watching != nullptr ? *watching : own;
  LogFile closedLog;
  testing::RecordingProgress progress(platform);
  const SourceListing listing = ListSourceFiles(platform, closedLog, progress, options, true);
  const AlignedList list = SelectPairs(platform, closedLog, options, true, listing.files).pairs;
  std::optional<std::uint32_t> verified;
  if (checked != nullptr) verified = checked->fingerprint;
  return {listing.unreadable, list.size(),
          Transfer(platform, closedLog, progress, options, verified,
                   checked != nullptr ? &checked->files : nullptr)
              .Run(list)};
}

TEST(TransferPosixTest, AMoveCarriesEveryLinkAsItIsAndNothingOutsideTheSourceMoves) {
  testing::TempDir dir;
  const std::string src = dir / "s";
  const std::string dst = dir / "t";
  testing::WriteFile(dir / "o/precious/p1", "k");
  testing::WriteFile(dir / "o/file", "f");
  testing::WriteFile(src + "/vs.txt", "1");
  testing::WriteFile(src + "/inner/i", "i");
  const std::pair<const char*, std::string> links[] = {
      {"linkdir", dir / "o/precious"},  // a directory outside
      {"linkfile", dir / "o/file"},     // a file outside
      {"dangling", dir / "o/nowhere"},  // nothing
      {"sub/up", "../inner"},           // a directory inside, relative
  };
  for (const auto& [name, to] : links) {
    fs::create_directories(fs::path(src + "/" + name).parent_path());
    fs::create_symlink(to, src + "/" + name);
  }

  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dst;
  options.transferMode = TransferMode::kMove;
  const Aligned aligned = ListSelectTransfer(options);
  EXPECT_EQ(aligned.unreadable, 0u);
  EXPECT_EQ(aligned.selected, 6u);
  EXPECT_EQ(aligned.transferred.notAligned, 0u);
  EXPECT_EQ(aligned.transferred.aligned, 6u);

  for (const auto& [name, to] : links) {
    const std::string moved = dst + "/" + name;
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(moved))) << name;
    EXPECT_EQ(fs::read_symlink(moved).string(), to) << name;
  }
  EXPECT_EQ(testing::FilesBelow(dir / "o"), (std::vector<std::string>{"file", "precious/p1"}));
  EXPECT_EQ(testing::ReadFile(dst + "/inner/i"), "i");
  // The source went, as a move's emptied directories do, and only the source.
  EXPECT_FALSE(fs::exists(fs::symlink_status(src + "/linkdir")));
  EXPECT_TRUE(fs::is_directory(dir / "o/precious"));
}

TEST(TransferPosixTest, AVerifiedMoveCountsWhatAMovedLinkLeadsTo) {
  testing::TempDir dir;
  const std::string src = dir / "s";
  const std::string dst = dir / "t";
  testing::WriteFile(dir / "o/precious/p1", "k");
  testing::WriteFile(dir / "o/precious/d/p2", "k2");
  testing::WriteFile(dir / "o/precious/fgprint.txt", "left out below the source, as checked");
  testing::WriteFile(dir / "o/file", "f");
  testing::WriteFile(src + "/vs.txt", "1");
  fs::create_directory_symlink(dir / "o/precious", src + "/linkdir");
  fs::create_symlink(dir / "o/file", src + "/linkfile");

  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dst;
  options.transferMode = TransferMode::kMove;
  // The fingerprint was taken through the links; each moved link adds what was read through it
  // then, and nothing is read through it once it is moved.
  const TreeCrcs checked = ComputeTreeCrcs(SystemPlatform(), src);
  NoPause platform;
  const TransferResult result = ListSelectTransfer(options, &checked, &platform).transferred;
  EXPECT_EQ(result.notAligned, 0u);
  EXPECT_EQ(result.placedFingerprint, checked.fingerprint);
  EXPECT_EQ(platform.opened, std::vector<std::string>{dst + "/vs.txt"});
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dst + "/linkdir")));
  EXPECT_EQ(testing::ReadFile(dir / "o/precious/d/p2"), "k2");
}

// A link moved before the file it names: at its new place it leads nowhere yet.
TEST(TransferPosixTest, AVerifiedMoveOfALinkBeforeItsFileCountsWhatTheCheckRead) {
  testing::TempDir dir;
  const std::string src = dir / "s";
  const std::string dst = dir / "t";
  testing::WriteFile(src + "/sub/c.txt", "good\n");
  fs::create_symlink("sub/c.txt", src + "/c-link");
  const TreeCrcs checked = ComputeTreeCrcs(SystemPlatform(), src);
  ASSERT_EQ(checked.files.size(), 2u);
  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dst;
  options.transferMode = TransferMode::kMove;
  NoPause platform;
  LogFile closedLog;
  testing::RecordingProgress progress(platform);
  const TransferResult first =
      Transfer(platform, closedLog, progress, options, checked.fingerprint, &checked.files)
          .Run({{src + "/c-link", dst + "/c-link"}});
  EXPECT_EQ(first.notAligned, 0u);
  EXPECT_EQ(first.placedFingerprint, checked.files.at(src + "/c-link"));
  EXPECT_FALSE(fs::exists(dst + "/sub/c.txt"));
  const TransferResult second =
      Transfer(platform, closedLog, progress, options, checked.fingerprint, &checked.files)
          .Run({{src + "/sub/c.txt", dst + "/sub/c.txt"}});
  EXPECT_EQ(second.notAligned, 0u);
  EXPECT_EQ(first.placedFingerprint ^ second.placedFingerprint, checked.fingerprint);
  EXPECT_EQ(platform.opened, std::vector<std::string>{dst + "/sub/c.txt"});
  EXPECT_EQ(testing::ReadFile(dst + "/c-link"), "good\n");
}

TEST(TransferPosixTest, ACopyStillFollowsLinks) {
  testing::TempDir dir;
  const std::string src = dir / "s";
  const std::string dst = dir / "t";
  testing::WriteFile(dir / "o/precious/p1", "k");
  testing::WriteFile(src + "/vs.txt", "1");
  fs::create_directory_symlink(dir / "o/precious", src + "/linkdir");
  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dst;
  EXPECT_EQ(ListSelectTransfer(options).transferred.notAligned, 0u);
  EXPECT_EQ(testing::ReadFile(dst + "/linkdir/p1"), "k");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dst + "/linkdir")));
  EXPECT_EQ(testing::ReadFile(dir / "o/precious/p1"), "k");
}

// A move of a file onto itself: where the target is another name of the source (a hard link),
// the file is there and the source's name goes; where it is the source's own entry (the target
// directory is a link to the source's), nothing is done and the run says why.
TEST(TransferPosixTest, AMoveOntoItselfRemovesOnlyASecondNameOrSaysWhy) {
  testing::TempDir dir;
  testing::WriteFile(dir / "s/linked.txt", "linked");
  testing::WriteFile(dir / "s/own.txt", "own");
  fs::create_directories(dir / "t");
  fs::create_hard_link(dir / "s/linked.txt", dir / "t/linked.txt");
  fs::create_symlink(dir / "s", dir / "same");
  NoPause platform;
  LogFile log;
  ASSERT_EQ(log.Open(SystemPlatform(), dir / "corvata.log"), 0);
  testing::RecordingProgress progress(platform);
  AlignmentOptions options;
  options.transferMode = TransferMode::kMove;
  const TransferResult result = Transfer(platform, log, progress, options, std::nullopt)
                                    .Run({{dir / "s/linked.txt", dir / "t/linked.txt"},
                                          {dir / "s/own.txt", dir / "same/own.txt"}});
  log.Close();
  EXPECT_EQ(result.aligned, 1u);
  EXPECT_EQ(result.notAligned, 1u);
  EXPECT_FALSE(fs::exists(dir / "s/linked.txt"));
  EXPECT_EQ(testing::ReadFile(dir / "t/linked.txt"), "linked");
  EXPECT_EQ(fs::hard_link_count(dir / "t/linked.txt"), 1u);
  EXPECT_EQ(testing::ReadFile(dir / "s/own.txt"), "own");
  const std::string why = dir / "same/own.txt" + " not aligned: it is the source file " +
                          dir / "s/own.txt" + " itself, reached another way; nothing was moved.";
  EXPECT_EQ(testing::ReadLog(dir / "corvata.log"), why + "\n");
  EXPECT_EQ(progress.CountCalls("diagnostic: corvata: " + why), 1);
  EXPECT_EQ(progress.CountCalls("done 3 failed"), 1);
}

}  // namespace
}  // namespace corvata
