// The one-step replacement of a small file, through either form of scratch file, whichever call
// of the writing fails.
#include "fs/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fault_injecting_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct Form {
  const char* name;
  DurableWriting how;
};

// The journal's and the rollback state's form, and the fingerprint file's.
std::vector<Form> Forms() {
  DurableWriting temporary;
  temporary.mode = 0600;
  DurableWriting tagged;
  tagged.scratchTag = "fgprint.txt";
  tagged.keepOldMode = true;
  tagged.syncDirectory = false;
  return {{"temporary", temporary}, {"tagged", tagged}};
}

TEST(DurableFileTest, StagingLeavesThePathAloneUntilTheCommit) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    TempDir dir;
    const std::string path = dir / "f.txt";
    // A new file, then one replaced.
    ASSERT_EQ(WriteFileDurably(SystemPlatform(), dir.path(), path, "one", form.how), 0);
    EXPECT_EQ(ReadFile(path), "one");
    ASSERT_EQ(WriteFileDurably(SystemPlatform(), dir.path(), path, "two\n", form.how), 0);
    EXPECT_EQ(ReadFile(path), "two\n");
    EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"f.txt"});

    StagedFile staged;
    ASSERT_EQ(StageFile(SystemPlatform(), dir.path(), path, "three", form.how, &staged), 0);
    EXPECT_EQ(ReadFile(path), "two\n");
    EXPECT_EQ(ReadFile(staged.scratch), "three");
    EXPECT_EQ(fs::path(staged.scratch).parent_path(), fs::path(dir.path()));
    const std::string name = fs::path(staged.scratch).filename().string();
    EXPECT_EQ(name.rfind(form.how.scratchTag.empty() ? ".corvata-" : ".fgprint.txt.", 0), 0u)
        << name;
    ASSERT_EQ(CommitFile(SystemPlatform(), staged), 0);
    EXPECT_EQ(ReadFile(path), "three");

    ASSERT_EQ(StageFile(SystemPlatform(), dir.path(), path, "four", form.how, &staged), 0);
    DiscardFile(SystemPlatform(), staged);
    EXPECT_EQ(ReadFile(path), "three");
    EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"f.txt"});
  }
}

TEST(DurableFileTest, AReadOnlyFileIsRefusedWhereItsModeIsKept) {
  TempDir dir;
  const std::string path = dir / "f.txt";
  WriteFile(path, "old");
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_EQ(WriteFileDurably(SystemPlatform(), dir.path(), path, "new", Forms()[1].how),
            SystemPlatform().errors().accessDenied);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"f.txt"});
  fs::permissions(path, fs::perms::owner_all);
}

// Every call the writing makes, failed in turn: the file is then the old one or the new one,
// whole, and no scratch file is left; only the directory's sync comes after the rename.
TEST(DurableFileTest, AFailureAtEveryCallPositionLeavesTheOldFileOrTheNew) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    TempDir dir;
    const std::string path = dir / "f.txt";
    WriteFile(path, "old");
    FaultInjectingPlatform counting(SystemPlatform());
    ASSERT_EQ(WriteFileDurably(counting, dir.path(), path, "new", form.how), 0);
    // The data's sync, and the directory's when asked for.
    EXPECT_EQ(counting.Count(CallKind::kSync), form.how.syncDirectory ? 2 : 1);
    int swept = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(CallKind::kCount); ++k) {
      const CallKind kind = static_cast<CallKind>(k);
      for (int n = 1; n <= counting.Count(kind); ++n) {
        SCOPED_TRACE(std::string(kCallKindNames[k]) + " call " + std::to_string(n) + " fails");
        WriteFile(path, "old");
        FaultInjectingPlatform failing(SystemPlatform());
        failing.FailNth(kind, n, SystemPlatform().errors().ioError);
        const ErrorCode error = WriteFileDurably(failing, dir.path(), path, "new", form.how);
        ASSERT_TRUE(failing.Faulted());
        const std::string read = ReadFile(path);
        if (error == 0) {
          // Only a look that the writing can do without (a name in use?) may fail unsaid.
          EXPECT_EQ(kind, CallKind::kStat);
          EXPECT_EQ(read, "new");
        } else if (read != "old") {
          EXPECT_EQ(read, "new");
          EXPECT_EQ(kind, CallKind::kSync);
          EXPECT_TRUE(form.how.syncDirectory);
        }
        EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"f.txt"});
        ++swept;
      }
    }
    // Creating, writing, syncing, closing and the rename at the least.
    EXPECT_GE(swept, 5);
  }
}

// A text given piece by piece is written whole and in order, empty pieces and a last piece with
// the end included; a write that fails part-way leaves the old file and no scratch file.
TEST(DurableFileTest, APieceByPieceTextIsWrittenWholeOrNotAtAll) {
  const std::vector<std::string> parts = {"head\n", "", std::string(300000, 'x'), "", "tail"};
  auto piecesOf = [&parts](std::size_t* next) {
    return TextPieces([&parts, next](std::string* piece) {
      *piece = parts[*next];
      return ++*next < parts.size();
    });
  };
  TempDir dir;
  const std::string path = dir / "f.txt";
  WriteFile(path, "old");
  StagedFile staged;
  std::size_t next = 0;
  ASSERT_EQ(StageFile(SystemPlatform(), dir.path(), path, piecesOf(&next), Forms()[1].how, &staged),
            0);
  EXPECT_EQ(next, parts.size());
  ASSERT_EQ(CommitFile(SystemPlatform(), staged), 0);
  EXPECT_EQ(ReadFile(path), "head\n" + std::string(300000, 'x') + "tail");

  for (int failed : {1, 2, 3}) {
    SCOPED_TRACE("write " + std::to_string(failed) + " fails");
    WriteFile(path, "old");
    FaultInjectingPlatform failing(SystemPlatform());
    failing.FailNth(CallKind::kWrite, failed, SystemPlatform().errors().ioError);
    next = 0;
    EXPECT_EQ(StageFile(failing, dir.path(), path, piecesOf(&next), Forms()[1].how, &staged),
              SystemPlatform().errors().ioError);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"f.txt"});
  }
}

}  // namespace
}  // namespace corvata
