// The rollback state file: its text, what reading makes of text it did not write, and its
// replacement in one step, whichever call of the writing fails.
#include "align/rollback_state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/temporary_name.h"
#include "testing/fault_injecting_platform.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const RollbackState kTwoTargets = {
    {"/srv/dst", {9, "2f0c1e", "office"}},
    {"/srv/odd name\\\n\xC3\xA9=x", {18446744073709551615u, "ab cd", std::nullopt}},
};

TEST(RollbackStateTest, FormatsOneEscapedLineATargetAndReadsItBack) {
  const std::string text = FormatRollbackState(kTwoTargets);
  EXPECT_EQ(text,
            "corvata-rollback-state 1\n"
            "target=/srv/dst version=9 manifest=2f0c1e tree=office\n"
            "target=/srv/odd\\x20name\\\\\\n\\xc3\\xa9=x version=18446744073709551615 "
            "manifest=ab\\x20cd\n");
  RollbackState read;
  EXPECT_EQ(ParseRollbackState(text, &read), "");
  EXPECT_EQ(read, kTwoTargets);
  // A line feed as "\x0A" and upper-case hex digits, as states have also been written, read
  // as the same state.
  read.clear();
  EXPECT_EQ(ParseRollbackState("corvata-rollback-state 1\n"
                               "target=/srv/dst version=9 manifest=2f0c1e tree=office\n"
                               "target=/srv/odd\\x20name\\\\\\x0A\\xC3\\xA9=x "
                               "version=18446744073709551615 manifest=ab\\x20cd\n",
                               &read),
            "");
  EXPECT_EQ(read, kTwoTargets);
  // An empty state is the header alone, and reads back as such.
  EXPECT_EQ(FormatRollbackState({}), "corvata-rollback-state 1\n");
  read = kTwoTargets;
  EXPECT_EQ(ParseRollbackState("corvata-rollback-state 1\n", &read), "");
  EXPECT_TRUE(read.empty());
}

TEST(RollbackStateTest, AnythingItDoesNotWriteIsRefusedWithItsLine) {
  const std::string header = "corvata-rollback-state 1\n";
  static const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"", "it is empty"},
      {"corvata-rollback-state 1", "the last line has no line end"},
      {"corvata-rollback-state 2\n", "line 1: it is not \"corvata-rollback-state 1\""},
      {"corvata-rollback-state 1\r\n", "line 1: it is not \"corvata-rollback-state 1\""},
      {header + "target=/a version=1\n", "line 2: it does not hold 3 or 4 fields"},
      {header + "target=/a version=1 manifest=ab tree=x more=1\n",
       "line 2: it does not hold 3 or 4 fields"},
      {header + "target=/a  version=1 manifest=ab\n",
       "line 2: no version=N second, N a decimal number"},
      {header + "version=1 target=/a manifest=ab\n", "line 2: no target=PATH first"},
      {header + "target= version=1 manifest=ab\n", "line 2: no target=PATH first"},
      {header + "target=/a\\q version=1 manifest=ab\n", "line 2: no target=PATH first"},
      {header + "target=/a\\x4 version=1 manifest=ab\n", "line 2: no target=PATH first"},
      {header + "target=/a version=-1 manifest=ab\n",
       "line 2: no version=N second, N a decimal number"},
      {header + "target=/a version=09 manifest=ab\n",
       "line 2: no version=N second, N a decimal number"},
      {header + "target=/a version=18446744073709551616 manifest=ab\n",
       "line 2: no version=N second, N a decimal number"},
      {header + "target=/a version= manifest=ab\n",
       "line 2: no version=N second, N a decimal number"},
      {header + "target=/a version=1 manifest=\n", "line 2: no manifest=HASH third"},
      {header + "target=/a version=1 hash=ab\n", "line 2: no manifest=HASH third"},
      {header + "target=/a version=1 manifest=ab name=x\n",
       "line 2: the fourth field is no tree=NAME"},
      {header + "target=/a version=1 manifest=ab\r\n", "line 2: no manifest=HASH third"},
      {header + "target=/b version=1 manifest=ab\ntarget=/a version=1 manifest=ab\n",
       "line 3: the target is not after the one before it"},
      {header + "target=/a version=1 manifest=ab\ntarget=/a version=2 manifest=cd\n",
       "line 3: the target is not after the one before it"},
      {header + "\n", "line 2: it does not hold 3 or 4 fields"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RollbackState state = kTwoTargets;
    EXPECT_EQ(ParseRollbackState(c.text, &state), c.problem);
    EXPECT_EQ(state, kTwoTargets) << "a refused text changed the state";
  }
}

TEST(RollbackStateTest, ReadingSaysWhyAFileCannotBeUsed) {
  TempDir dir;
  RollbackState state = kTwoTargets;
  // No file yet: nothing aligned yet.
  EXPECT_EQ(ReadRollbackState(SystemPlatform(), dir / "none.state", &state), "");
  EXPECT_TRUE(state.empty());

  WriteFile(dir / "bad.state", "corvata-rollback-state 1\ntarget=/a version=x manifest=ab\n");
  state = kTwoTargets;
  EXPECT_EQ(ReadRollbackState(SystemPlatform(), dir / "bad.state", &state),
            dir / "bad.state" + " line 2: no version=N second, N a decimal number");
  EXPECT_EQ(state, kTwoTargets);

  // A directory in its place is no empty state.
  fs::create_directories(dir / "dir.state");
  const std::string problem = ReadRollbackState(SystemPlatform(), dir / "dir.state", &state);
  EXPECT_EQ(problem.rfind("cannot read " + dir / "dir.state" + ": ", 0), 0u) << problem;

  // Nor is a link that leads nowhere, which a run would otherwise replace (where links can be
  // made).
  std::error_code noLink;
  fs::create_symlink(dir / "elsewhere", dir / "link.state", noLink);
  if (!noLink) {
    EXPECT_NE(ReadRollbackState(SystemPlatform(), dir / "link.state", &state), "");
    EXPECT_EQ(state, kTwoTargets);
  }
}

TEST(RollbackStateTest, WritingMakesTheDirectoryAndReplacesTheFile) {
  TempDir dir;
  const std::string path = dir / "state/deep/corvata-rollback.state";
  ASSERT_EQ(WriteRollbackState(SystemPlatform(), path, kTwoTargets), 0);
  EXPECT_EQ(ReadFile(path), FormatRollbackState(kTwoTargets));
  RollbackState one = {{"/x", {1, "aa", std::nullopt}}};
  ASSERT_EQ(WriteRollbackState(SystemPlatform(), path, one), 0);
  RollbackState read;
  EXPECT_EQ(ReadRollbackState(SystemPlatform(), path, &read), "");
  EXPECT_EQ(read, one);
  EXPECT_EQ(testing::FilesBelow(dir / "state/deep"),
            std::vector<std::string>{"corvata-rollback.state"});

  // What a killed run left beside it goes with the next write (no process has a number this
  // large); anything else stays.
  const std::string stale =
      ".corvata-" + HostNamePart(SystemPlatform().HostName()) + "-99999999-0123456789abcdef.tmp";
  WriteFile(dir / ("state/deep/" + stale), "target=/x version=1");
  WriteFile(dir / "state/deep/other.txt", "kept");
  ASSERT_EQ(WriteRollbackState(SystemPlatform(), path, one), 0);
  EXPECT_EQ(testing::FilesBelow(dir / "state/deep"),
            (std::vector<std::string>{"corvata-rollback.state", "other.txt"}));

  // A directory that cannot be made is said.
  WriteFile(dir / "file", "in the way");
  EXPECT_NE(WriteRollbackState(SystemPlatform(), dir / "file/sub/x.state", one), 0);
}

// Counts the pauses of a wait, which take no time; the third one lets go of what it is given.
class PausingPlatform : public SpecialPlatform {
 public:
  PausingPlatform() {
    Before("Sleep", [this](const std::string& pause) {
      EXPECT_EQ(std::chrono::milliseconds(std::stoll(pause)), kRollbackLockPause);
      if (++pauses == 3 && released != nullptr) released->Close();
    });
  }
  int pauses = 0;
  File* released = nullptr;
};

TEST(RollbackStateTest, OneRunAtATimeHoldsTheStateAndTheOthersWaitTheirTurn) {
  TempDir dir;
  const std::string path = dir / "state/corvata-rollback.state";
  File first;
  ASSERT_EQ(LockRollbackState(SystemPlatform(), path, &first), 0);
  EXPECT_TRUE(testing::PathExists(path + ".lock"));
  {
    // Held all along: the wait runs out.
    PausingPlatform platform;
    File second;
    EXPECT_EQ(LockRollbackState(platform, path, &second), SystemPlatform().errors().busy);
    EXPECT_EQ(platform.pauses, kRollbackLockPauses);
  }
  {
    // Let go of during the wait: the next try takes it.
    PausingPlatform platform;
    platform.released = &first;
    File second;
    EXPECT_EQ(LockRollbackState(platform, path, &second), 0);
    EXPECT_EQ(platform.pauses, 3);
  }
}

// Every call the writing makes, failed in turn: the file is then the old state or the new one,
// whole, never a mixture or nothing, and no scratch file is left beside it.
TEST(RollbackStateTest, AFailureAtEveryCallPositionLeavesTheOldStateOrTheNew) {
  TempDir dir;
  const std::string path = dir / "state/corvata-rollback.state";
  const RollbackState old = {{"/srv/dst", {3, "01", "office"}}};
  const RollbackState next = kTwoTargets;
  ASSERT_EQ(WriteRollbackState(SystemPlatform(), path, old), 0);
  FaultInjectingPlatform counting(SystemPlatform());
  ASSERT_EQ(WriteRollbackState(counting, path, next), 0);
  int swept = 0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(CallKind::kCount); ++k) {
    const CallKind kind = static_cast<CallKind>(k);
    for (int n = 1; n <= counting.Count(kind); ++n) {
      SCOPED_TRACE(std::string(kCallKindNames[k]) + " call " + std::to_string(n) + " fails");
      ASSERT_EQ(WriteRollbackState(SystemPlatform(), path, old), 0);
      FaultInjectingPlatform failing(SystemPlatform());
      failing.FailNth(kind, n, SystemPlatform().errors().ioError);
      const ErrorCode error = WriteRollbackState(failing, path, next);
      ASSERT_TRUE(failing.Faulted());
      RollbackState read;
      EXPECT_EQ(ReadRollbackState(SystemPlatform(), path, &read), "");
      // A failure before the rename leaves the old state; one after it (the directory's sync)
      // is said all the same, since the new state may not be durable.
      if (read != next) {
        EXPECT_EQ(read, old);
      }
      // A call whose failure the writing can do without (a look before a directory is made)
      // may pass unsaid; then the new state is in place.
      if (error == 0) {
        EXPECT_EQ(read, next);
      }
      // Only the directory's sync comes after the rename.
      if (error != 0 && read == next) {
        EXPECT_EQ(kind, CallKind::kSync);
      }
      EXPECT_EQ(testing::FilesBelow(dir / "state"),
                std::vector<std::string>{"corvata-rollback.state"});
      ++swept;
    }
  }
  // Opening, writing, syncing the data and the directory, the rename at the least.
  EXPECT_GE(swept, 5);
}

}  // namespace
}  // namespace corvata
