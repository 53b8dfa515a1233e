// The transfer on a POSIX system: a read-only source gives a target with only the owner's write
// bit added to its permissions; a move carries symbolic links as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "align/log_file.h"
#include "align/selection.h"
#include "align/transfer.h"
#include "fingerprint/fingerprint.h"
#include "testing/special_platform.h"
#include "testing/test_job.h"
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
      testing::TestTransfer(SystemPlatform(), closedLog, progress, AlignmentOptions{}, std::nullopt)
          .Run({{src, dst}});
  EXPECT_EQ(result.aligned, 1u);
  EXPECT_EQ(result.notAligned, 0u);
  EXPECT_EQ(testing::ReadFile(dst), "secret");
  EXPECT_EQ(fs::status(dst).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::status(src).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

class NoPause : public SpecialPlatform {
 public:
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    // A target is read in the directory the transfer holds open (/proc/self/fd/N/name), whose
    // path lasts no longer than the handle: the system's resolution of it is kept.
    std::string resolved;
    if (real().ResolvePath(path, &resolved) != 0) resolved = path;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened.push_back(resolved);
    }
    return SpecialPlatform::OpenForReading(path, file);
  }
  // Every file opened for reading, in order, resolved (fs::canonical) when it was there.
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
  SourceListing listing =
      ListSourceFiles(platform, closedLog, progress, testing::TestJob(platform, options), true);
  const AlignedList list =
      SelectPairs(platform, testing::TestJob(platform, options), true, listing.files).pairs;
  std::optional<std::uint32_t> verified;
  if (checked != nullptr) verified = checked->fingerprint;
  return {listing.unreadable, list.size(),
          testing::TestTransfer(platform, closedLog, progress, options, verified,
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
  EXPECT_EQ(platform.opened, std::vector<std::string>{fs::canonical(dst + "/vs.txt").string()});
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
  const TransferResult first = testing::TestTransfer(platform, closedLog, progress, options,
                                                     checked.fingerprint, &checked.files)
                                   .Run({{src + "/c-link", dst + "/c-link"}});
  EXPECT_EQ(first.notAligned, 0u);
  EXPECT_EQ(first.placedFingerprint, checked.files.Find(src + "/c-link"));
  EXPECT_FALSE(fs::exists(dst + "/sub/c.txt"));
  const TransferResult second = testing::TestTransfer(platform, closedLog, progress, options,
                                                      checked.fingerprint, &checked.files)
                                    .Run({{src + "/sub/c.txt", dst + "/sub/c.txt"}});
  EXPECT_EQ(second.notAligned, 0u);
  EXPECT_EQ(first.placedFingerprint ^ second.placedFingerprint, checked.fingerprint);
  EXPECT_EQ(platform.opened, std::vector<std::string>{fs::canonical(dst + "/sub/c.txt").string()});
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

// A run of options' listing, selection and transfer, with the log kept and what was shown.
struct Logged {
  TransferResult transferred;
  std::vector<std::string> log;
  std::vector<std::string> calls;
};
Logged ListSelectTransferLogged(const AlignmentOptions& options, const std::string& logPath,
                                bool inLine = false) {
  NoPause platform;
  LogFile log;
  EXPECT_EQ(log.Open(platform, logPath), 0);
  testing::RecordingProgress progress(platform);
  SourceListing listing =
      ListSourceFiles(platform, log, progress, testing::TestJob(platform, options), true);
  const Selection selection =
      SelectPairs(platform, testing::TestJob(platform, options), true, listing.files);
  LogSelection(log, selection);
  const AlignedList& list = selection.pairs;
  Logged logged;
  logged.transferred = testing::TestTransfer(platform, log, progress, options, std::nullopt,
                                             nullptr, nullptr, inLine)
                           .Run(list);
  log.Close();
  logged.log = testing::Lines(testing::ReadLog(logPath));
  logged.calls = progress.calls;
  return logged;
}

TEST(TransferPosixTest, ALinkBelowTheTargetDirectoryIsNeverWrittenThrough) {
  const struct {
    const char* name;
    TransferMode mode;
    bool overlap;
  } modes[] = {{"copy", TransferMode::kCopy, true},
               {"copy in line", TransferMode::kCopy, false},
               {"move", TransferMode::kMove, true}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    testing::TempDir dir;
    const std::string src = dir / "s";
    const std::string dst = dir / "t";
    testing::WriteFile(src + "/vs.txt", "1");
    testing::WriteFile(src + "/dir/evil", "payload");
    testing::WriteFile(src + "/sub1/x.txt", "A");
    testing::WriteFile(src + "/sub2/x.txt", "B");
    testing::WriteFile(src + "/sub2/deeper/y.txt", "C");
    testing::WriteFile(dir / "o/evil", "precious");
    fs::permissions(dir / "o/evil", fs::perms::owner_read);
    fs::create_directories(dst + "/sub1");
    fs::create_directory_symlink(dir / "o", dst + "/dir");  // out of the target
    fs::create_directory_symlink("sub1", dst + "/sub2");    // onto another target directory
    AlignmentOptions options;
    options.sourceDir = src;
    options.targetDir = dst;
    options.transferMode = m.mode;
    const Logged run = ListSelectTransferLogged(options, dir / "corvata.log", !m.overlap);
    EXPECT_EQ(run.transferred.aligned, 2u);  // vs.txt and sub1/x.txt
    EXPECT_EQ(run.transferred.notAligned, 3u);
    // Nothing was written, made or made writable where the links lead.
    EXPECT_EQ(testing::ReadFile(dir / "o/evil"), "precious");
    EXPECT_EQ(fs::status(dir / "o/evil").permissions(), fs::perms::owner_read);
    EXPECT_EQ(testing::FilesBelow(dir / "o"), std::vector<std::string>{"evil"});
    EXPECT_EQ(testing::ReadFile(dst + "/sub1/x.txt"), "A");
    EXPECT_EQ(testing::FilesBelow(dst + "/sub1"), std::vector<std::string>{"x.txt"});
    // The sources that were not aligned are where they were.
    EXPECT_EQ(testing::ReadFile(src + "/sub2/x.txt"), "B");
    for (const auto& [target, link] :
         {std::pair{dst + "/dir/evil", dst + "/dir"}, std::pair{dst + "/sub2/x.txt", dst + "/sub2"},
          std::pair{dst + "/sub2/deeper/y.txt", dst + "/sub2"}}) {
      const std::string text =
          target + " not aligned: the path leads through a link (" + link + ").";
      EXPECT_EQ(std::count(run.log.begin(), run.log.end(), text), 1) << text;
      EXPECT_EQ(std::count(run.calls.begin(), run.calls.end(), "diagnostic: corvata: " + text), 1)
          << text;
    }
  }
}

TEST(TransferPosixTest, WithChangedATargetThatLooksTheSameThroughALinkIsNoUnchangedTarget) {
  testing::TempDir dir;
  const std::string src = dir / "s";
  const std::string dst = dir / "t";
  testing::WriteFile(src + "/sub1/x.txt", "A");
  testing::WriteFile(src + "/sub2/x.txt", "B");
  testing::WriteFile(dst + "/sub1/x.txt", "A");
  const auto time = fs::last_write_time(src + "/sub1/x.txt");
  fs::last_write_time(src + "/sub2/x.txt", time);
  fs::last_write_time(dst + "/sub1/x.txt", time);
  fs::create_directory_symlink("sub1", dst + "/sub2");
  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dst;
  options.onlyChanged = true;
  const Logged run = ListSelectTransferLogged(options, dir / "corvata.log");
  EXPECT_EQ(run.transferred.aligned, 0u);
  EXPECT_EQ(run.transferred.notAligned, 1u);
  const std::vector<std::string> expected = {
      dst + "/sub1/x.txt unchanged.", dst + "/sub2/x.txt added to aligned list.",
      dst + "/sub2/x.txt not aligned: the path leads through a link (" + dst + "/sub2)."};
  std::vector<std::string> log = run.log;
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, expected);
  EXPECT_EQ(testing::ReadFile(dst + "/sub1/x.txt"), "A");
}

// The disk, where whoever may write in the target puts a link in place of a directory the
// transfer has reached, just before the file is created or renamed there.
class SwapBeforeTheWrite : public NoPause {
 public:
  SwapBeforeTheWrite(std::string directory, std::string moved, std::string outside)
      : directory_(std::move(directory)), moved_(std::move(moved)), outside_(std::move(outside)) {}
  ErrorCode CreateNamelessFile(const std::string& d, Handle* h) override {
    Swap();
    return real().CreateNamelessFile(d, h);
  }
  ErrorCode CreateTemporaryFile(const std::string& d, Handle* h, std::string* p) override {
    Swap();
    return real().CreateTemporaryFile(d, h, p);
  }
  ErrorCode Rename(const std::string& a, const std::string& b) override {
    Swap();
    return real().Rename(a, b);
  }

 private:
  void Swap() {
    if (swapped_) return;
    swapped_ = true;
    fs::rename(directory_, moved_);
    fs::create_directory_symlink(outside_, directory_);
  }
  std::string directory_, moved_, outside_;
  bool swapped_ = false;
};

TEST(TransferPosixTest, ALinkPutInPlaceOfAReachedDirectoryLeadsNothingThrough) {
  for (TransferMode mode : {TransferMode::kCopy, TransferMode::kMove}) {
    SCOPED_TRACE(mode == TransferMode::kMove ? "move" : "copy");
    testing::TempDir dir;
    const std::string src = dir / "s";
    const std::string dst = dir / "t";
    testing::WriteFile(src + "/dir/evil", "payload");
    fs::create_directories(dst + "/dir");
    fs::create_directories(dir / "o");
    SwapBeforeTheWrite platform(dst + "/dir", dst + "/moved", dir / "o");
    AlignmentOptions options;
    options.sourceDir = src;
    options.targetDir = dst;
    options.transferMode = mode;
    LogFile closedLog;
    testing::RecordingProgress progress(platform);
    const TransferResult result =
        testing::TestTransfer(platform, closedLog, progress, options, std::nullopt)
            .Run({{src + "/dir/evil", dst + "/dir/evil"}});
    EXPECT_EQ(result.aligned, 1u);
    EXPECT_TRUE(fs::is_empty(dir / "o"));
    EXPECT_EQ(testing::ReadFile(dst + "/moved/evil"), "payload");
  }
}

TEST(TransferPosixTest, TheTargetDirectoryMayBeALinkAndALinkAtTheTargetFileIsReplaced) {
  testing::TempDir dir;
  const std::string src = dir / "s";
  testing::WriteFile(src + "/vs.txt", "1");
  testing::WriteFile(src + "/sub/a.txt", "new");
  testing::WriteFile(dir / "real/sub/other", "kept");
  testing::WriteFile(dir / "elsewhere", "kept too");
  fs::create_directory_symlink(dir / "real", dir / "named");
  fs::create_symlink(dir / "elsewhere", dir / "real/sub/a.txt");
  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dir / "named/";
  const Logged run = ListSelectTransferLogged(options, dir / "corvata.log");
  EXPECT_EQ(run.transferred.notAligned, 0u);
  EXPECT_EQ(run.transferred.aligned, 2u);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir / "real/sub/a.txt")));
  EXPECT_EQ(testing::ReadFile(dir / "real/sub/a.txt"), "new");
  EXPECT_EQ(testing::ReadFile(dir / "elsewhere"), "kept too");
  // A target directory that is not there yet is made, the levels above it too.
  options.targetDir = dir / "named/new/levels";
  EXPECT_EQ(ListSelectTransferLogged(options, dir / "corvata.log").transferred.aligned, 2u);
  EXPECT_EQ(testing::ReadFile(dir / "real/new/levels/sub/a.txt"), "new");
}

TEST(TransferPosixTest, TheSourceWalkKeepsOutOfTheTargetHoweverALinkReachesIt) {
  testing::TempDir dir;
  const std::string src = dir / "s";
  const std::string dst = dir / "t";
  testing::WriteFile(src + "/vs.txt", "1");
  testing::WriteFile(dst + "/old.txt", "old");
  fs::create_directory_symlink("..", src + "/up");
  fs::create_directory_symlink(dst, src + "/target");
  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dst;
  for (int run = 0; run < 2; ++run) {
    const Aligned aligned = ListSelectTransfer(options);
    EXPECT_EQ(aligned.unreadable, 2u);
    EXPECT_EQ(aligned.selected, 1u);
    EXPECT_EQ(testing::FilesBelow(dst), (std::vector<std::string>{"old.txt", "vs.txt"}));
  }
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
  const TransferResult result =
      testing::TestTransfer(platform, log, progress, options, std::nullopt)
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
  EXPECT_EQ(testing::ReadLog(dir / "corvata.log"),
            dir / "t/linked.txt" + " aligned successfully.\n" + why + "\n");
  EXPECT_EQ(progress.CountCalls("diagnostic: corvata: " + why), 1);
  EXPECT_EQ(progress.CountCalls("done 3 failed"), 1);
}

}  // namespace
}  // namespace corvata
