// Two instances aligning the same target at the same time, as two login scripts may.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "testing/subprocess.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::FilesBelow;
using testing::ReadFile;
using testing::RunCorvata;
using testing::TempDir;
using testing::WriteFile;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ConcurrencyTest, TwoInstancesOnOneTargetLeaveNoMixedFileAndOneLog) {
  TempDir tmp;
  TempDir state;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  WriteFile(src + "/vs.txt", "1\n");
  for (int i = 0; i < 30; ++i) {
    // Sizes that take a copy a moment, and old targets of another size.
    WriteFile(src + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i),
              std::string(static_cast<std::size_t>(200000 + i * 977), static_cast<char>('a' + i % 26)));
    WriteFile(dst + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i), "old");
  }
  const std::vector<std::string> args = {"-source", src, "-target", dst, "-log", "-nomsg"};
  ProcessResult first, second;
  std::thread other([&] { second = RunCorvata(args, {"XDG_STATE_HOME=" + state.path()}); });
  first = RunCorvata(args, {"XDG_STATE_HOME=" + state.path()});
  other.join();
  EXPECT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_EQ(second.exitStatus, 0) << second.err;

  // Whichever instance copied a file last, the file is the source's, complete.
  EXPECT_EQ(FilesBelow(dst), FilesBelow(src));
  for (const std::string& file : FilesBelow(src)) {
    EXPECT_EQ(ReadFile(dst + "/" + file), ReadFile(src + "/" + file)) << file;
  }
  // One instance held the log; the other ran without one and left its lines out of it.
  const std::string log = ReadFile(state / "corvata.log");
  for (const std::string& file : FilesBelow(src)) {
    EXPECT_EQ(Count(log, dst + "/" + file + " added to aligned list.\n"), 1u) << file;
    EXPECT_EQ(Count(log, dst + "/" + file + " aligned successfully.\n"), 1u) << file;
  }
}

// Six login scripts into a target that is not there yet: making it and taking its lock race,
// and each run waits its turn and aligns, staged (with a fingerprint) or not.
TEST(ConcurrencyTest, SixRunsIntoANewTargetAtOnceEachEndAligned) {
  for (const bool fingerprinted : {false, true}) {
    SCOPED_TRACE(fingerprinted);
    TempDir tmp;
    const std::string src = tmp / "src";
    const std::string dst = tmp / "new/dst";
    WriteFile(src + "/vs.txt", "1\n");
    for (int i = 0; i < 20; ++i) {
      WriteFile(src + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i),
                std::string(static_cast<std::size_t>(50000 + i * 977), static_cast<char>('a' + i)));
    }
    if (fingerprinted) {
      ASSERT_EQ(RunCorvata({"-source", src, "-getfingerprint"}).exitStatus, 0);
    }
    std::vector<ProcessResult> results(6);
    std::vector<std::thread> runs;
    for (ProcessResult& result : results) {
      runs.emplace_back([&] { result = RunCorvata({"-source", src, "-target", dst, "-nomsg"}); });
    }
    for (std::thread& run : runs) run.join();
    for (const ProcessResult& result : results) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    EXPECT_EQ(FilesBelow(dst), FilesBelow(src));
    for (const std::string& file : FilesBelow(src)) {
      EXPECT_EQ(ReadFile(dst + "/" + file), ReadFile(src + "/" + file)) << file;
    }
  }
}

// Anyone who may open the target could hold a lock of the directory itself for ever; the run's
// lock is a file of the target only its writers can open, which another user cannot hold.
TEST(ConcurrencyTest, AnotherUsersLockOfTheTargetDirectoryHoldsNoRunUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a command as nobody";
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string dst = tmp / "dst";
  WriteFile(src + "/vs.txt", "1\n");
  WriteFile(src + "/a.txt", "alpha\n");
  std::filesystem::create_directories(dst);
  std::filesystem::permissions(tmp.path(), std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::add);
  // Held by nobody for 30 s while the run goes ahead; ended with the test either way.
  const ProcessResult result = RunProcess(
      {"sh", "-c",
       // flock -s DIR, held by one process that the kill below ends.
       "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c "
       "'exec 9<\"$1\"; flock -s 9; exec sleep 30' sh \"$1\" >/dev/null 2>&1 & "
       "holder=$!; sleep 0.5; flock -n -x \"$1\" true && exit 99; timeout 20 \"$2\" -source \"$3\" -target \"$1\" -nomsg; "
       "status=$?; kill $holder; exit $status",
       "sh", dst, std::getenv("CORVATA_BINARY"), src},
      {});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "alpha\n");
  EXPECT_EQ(result.err.find("waiting"), std::string::npos) << result.err;
  // The lock is its owner's alone.
  EXPECT_EQ(std::filesystem::status(dst + "/.corvata-lock").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace corvata
