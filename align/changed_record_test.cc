// -changed with the record of the files placed: a target that stands as it was placed, holding
// what the manifest lists, is neither read nor its source asked about; any other target is read
// as it would be without a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "align/aligner.h"
#include "align/log_file.h"
#include "align/placed_record.h"
#include "align/program_copy_runners.h"
#include "fingerprint/tree_manifest.h"
#include "testing/inline_copy_runner.h"
#include "testing/special_platform.h"
#include "tests/recording_progress.h"
#include "tests/run_tree.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RecordingProgress;
using testing::WriteFile;

// The files of the tree below its top, whose targets the record vouches for: the top files the
// gates read themselves (vs.txt, fgprint.txt, the manifest) are left out of the counts.
const std::vector<std::string> kFiles = {"a.txt", "sub/b.txt", "sub/deeper/c.txt"};

// The real disk, noting each file of the tree opened for reading and each one stat'ed, by its
// path below the source or the target ("src/a.txt", "dst/sub/b.txt").
class WatchingPlatform : public SpecialPlatform {
 public:
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    Note(path, &opened_);
    return SpecialPlatform::OpenForReading(path, file);
  }
  ErrorCode Stat(const std::string& path, bool follow, FileInfo* info) override {
    Note(path, &stated_);
    return SpecialPlatform::Stat(path, follow, info);
  }
  std::set<std::string> Opened() {
    std::lock_guard<std::mutex> hold(lock_);
    return opened_;
  }
  std::set<std::string> Stated() {
    std::lock_guard<std::mutex> hold(lock_);
    return stated_;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    opened_.clear();
    stated_.clear();
  }
  std::vector<std::pair<std::string, std::string>> roots;  // {full root, its name in the notes}

 private:
  void Note(const std::string& path, std::set<std::string>* into) {
    std::string slashed = path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    for (const auto& [root, name] : roots) {
      for (const std::string& file : kFiles) {
        if (slashed == root + "/" + file) {
          std::lock_guard<std::mutex> hold(lock_);
          into->insert(name + "/" + file);
        }
      }
    }
  }
  std::mutex lock_;
  std::set<std::string> opened_;
  std::set<std::string> stated_;
};

class ChangedRecordTest : public ::testing::TestWithParam<bool> {
 protected:
  // A source with its manifest (and, with the parameter, its fingerprint file), copied once.
  void SetUp() override {
    WriteFile(src + "/vs.txt", "1");
    WriteFile(src + "/a.txt", "ay");
    WriteFile(src + "/sub/b.txt", "bee");
    WriteFile(src + "/sub/deeper/c.txt", "sea");
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, 1), 0);
    if (!GetParam()) fs::remove(src + "/fgprint.txt");
    for (const auto& [dir, name] : {std::pair{src, "src"}, std::pair{dst, "dst"}}) {
      std::string root = testing::Native(dir);
      std::replace(root.begin(), root.end(), '\\', '/');
      platform.roots.emplace_back(root, name);
    }
    ASSERT_EQ(Run(false).outcome, AlignmentOutcome::kOk) << logText;
  }

  AlignmentResult Run(bool onlyChanged) {
    LogFile log;
    log.Open(SystemPlatform(), tree.tmp / "corvata.log");
    RecordingProgress progress(platform);
    AlignmentOptions options = tree.Options();
    options.onlyChanged = onlyChanged;
    options.pauseBeforeEachFile = std::chrono::milliseconds(0);
    platform.Forget();
    AlignmentResult result = Aligner(platform, log, progress, runners).Run(options);
    log.Close();
    logText = testing::ReadLog(tree.tmp / "corvata.log");
    return result;
  }

  // Each file of the tree as it stands below the target now.
  PlacedFile Standing(const std::string& file) {
    FileInfo info;
    EXPECT_EQ(SystemPlatform().Stat(dst + "/" + file, false, &info), 0) << file;
    return PlacedFile::StandingAs(info);
  }

  PlacedRecord Record() { return ReadPlacedRecord(SystemPlatform(), testing::Native(dst)); }

  int Count(const std::string& text) const { return testing::CountOf(logText, text); }

  testing::RunTree tree;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
  WatchingPlatform platform;
  CopyRunnerFactory runners = MakeCopyRunner;
  std::string logText;
};

// The first run records each file it placed as it stands, with its manifest hash; a -changed
// run of the unchanged tree then opens no target and asks nothing of a source file.
TEST_P(ChangedRecordTest, AnUnchangedTreeIsKnownWithoutAReadOrAQuestionToTheSource) {
  const PlacedRecord record = Record();
  Manifest manifest;
  ASSERT_EQ(ReadManifestFile(SystemPlatform(), testing::Native(src), &manifest), "");
  for (const std::string& file : kFiles) {
    SCOPED_TRACE(file);
    const std::optional<PlacedFile> placed = record.Find(file);
    ASSERT_TRUE(placed.has_value());
    PlacedFile expected = Standing(file);
    EXPECT_EQ(placed->changedNs, expected.changedNs);
    EXPECT_EQ(placed->inode, expected.inode);
    const ManifestRecord* entry =
        FindManifestEntry(manifest, testing::Native(src), testing::Native(src + "/" + file));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(placed->hash, entry->hash);
    EXPECT_TRUE(placed->crc.has_value());
  }
  EXPECT_FALSE(record.Find(kPlacedRecordName).has_value());
  EXPECT_FALSE(record.Find(kLockFileName).has_value());

  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(platform.Opened(), std::set<std::string>{});
  for (const std::string& seen : platform.Stated()) {
    EXPECT_NE(seen.rfind("src/", 0), 0u) << seen << " was asked of the source";
  }
  EXPECT_EQ(Count("aligned successfully"), 0) << logText;
  EXPECT_EQ(Record(), record);  // nothing placed, nothing to write again
}

// A target edited in place with its size and modification time put back changed its change time:
// it is read and copied again, the others still are not; the record then vouches for the copy.
TEST_P(ChangedRecordTest, ATargetEditedInPlaceIsReadAndCopiedAgain) {
  const PlacedFile before = Standing("sub/b.txt");
  const auto time = fs::last_write_time(dst + "/sub/b.txt");
  for (int attempt = 0; attempt < 200 && Standing("sub/b.txt").changedNs == before.changedNs;
       ++attempt) {
    SystemPlatform().Sleep(std::chrono::milliseconds(10));
    WriteFile(dst + "/sub/b.txt", "BEE");
    fs::last_write_time(dst + "/sub/b.txt", time);
  }
  const PlacedFile edited = Standing("sub/b.txt");
  if (edited.modifiedNs != before.modifiedNs) {
    GTEST_SKIP() << "this system cannot put a modification time back exactly";
  }
  ASSERT_NE(edited.changedNs, before.changedNs);
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(ReadFile(dst + "/sub/b.txt"), "bee");
  EXPECT_EQ(platform.Opened(), (std::set<std::string>{"dst/sub/b.txt", "src/sub/b.txt"}));
  EXPECT_EQ(Count("aligned successfully"), 1) << logText;
  EXPECT_EQ(Record().Find("sub/b.txt")->inode, Standing("sub/b.txt").inode);
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(platform.Opened(), std::set<std::string>{});
}

// A target replaced by another file of the same bytes, size and modification time is not the
// file the record names: it is read, found alike and left, and recorded as it stands now.
TEST_P(ChangedRecordTest, ATargetReplacedByAnotherFileIsRead) {
  const PlacedFile before = Standing("a.txt");
  const auto time = fs::last_write_time(dst + "/a.txt");
  WriteFile(dst + "/a.txt.new", "ay");
  fs::last_write_time(dst + "/a.txt.new", time);
  fs::rename(dst + "/a.txt.new", dst + "/a.txt");
  const PlacedFile other = Standing("a.txt");
  if (other.modifiedNs != before.modifiedNs) {
    GTEST_SKIP() << "this system cannot put a modification time back exactly";
  }
  ASSERT_NE(other.inode, before.inode);
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(platform.Opened(), std::set<std::string>{"dst/a.txt"});
  EXPECT_EQ(Count("aligned successfully"), 0) << logText;
  EXPECT_EQ(Record().Find("a.txt")->inode, other.inode);
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(platform.Opened(), std::set<std::string>{});
}

// A record that cannot be trusted whole (damaged, cut short) is not trusted at all: every target
// is read as without one, and the run writes a good one.
TEST_P(ChangedRecordTest, ADamagedRecordIsIgnoredAndWrittenAgain) {
  const std::string path = dst + "/" + kPlacedRecordName;
  std::string bytes = ReadFile(path);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  WriteFile(path, bytes);
  ASSERT_TRUE(Record().empty());
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(platform.Opened(),
            (std::set<std::string>{"dst/a.txt", "dst/sub/b.txt", "dst/sub/deeper/c.txt"}));
  EXPECT_EQ(Record().size(), 4u);  // vs.txt, which the manifest lists, is the fourth
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(platform.Opened(), std::set<std::string>{});
}

// A newer tree lists another hash for a file: the record, which holds the old one, vouches for
// nothing there, and the file whose source changed is copied whatever its target's times say.
TEST_P(ChangedRecordTest, AFileTheNewManifestListsOtherwiseIsCopied) {
  const auto time = fs::last_write_time(src + "/sub/deeper/c.txt");
  WriteFile(src + "/sub/deeper/c.txt", "SEA");
  fs::last_write_time(src + "/sub/deeper/c.txt", time);
  ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, 1), 0);
  if (!GetParam()) fs::remove(src + "/fgprint.txt");
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kOk) << logText;
  EXPECT_EQ(ReadFile(dst + "/sub/deeper/c.txt"), "SEA");
  EXPECT_EQ(platform.Opened().count("dst/a.txt"), 0u);
  EXPECT_EQ(platform.Opened().count("dst/sub/b.txt"), 0u);
}

// Beside targets the record vouches for, a source edited behind its manifest's back (its target
// gone, so -changed selects it), or removed: the staging's one check holds what those others
// hold, known without a read, with what it staged or found missing, and names only the file that
// differs. Nothing is put in place.
TEST_P(ChangedRecordTest, KnownFilesAndAChangedOneMeetInOneCheck) {
  const struct {
    const char* what;
    bool removed;
    const char* reason;
  } cases[] = {
      {"edited", false, "Manifest mismatch: sub/b.txt changed."},
      {"removed", true, "Manifest mismatch: sub/b.txt missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.removed) {
      fs::remove(src + "/sub/b.txt");
    } else {
      WriteFile(src + "/sub/b.txt", "BEE");
      fs::remove(dst + "/sub/b.txt");
    }
    ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kFingerprintMismatch) << logText;
    EXPECT_EQ(Count("Manifest mismatch: "), 1) << logText;
    EXPECT_EQ(Count(c.reason), 1) << logText;
    EXPECT_EQ(platform.Opened(),
              c.removed ? std::set<std::string>{} : std::set<std::string>{"src/sub/b.txt"});
    EXPECT_EQ(fs::exists(dst + "/sub/b.txt"), c.removed);
    EXPECT_EQ(Count("aligned successfully"), 0) << logText;
  }
}

// Two targets edited in place, size and time kept, beside no record, and their sources edited
// behind the manifest's back alike: both differ and are staged, one at a time, until the first is
// found unlike its entry. The other is never staged, yet the check still reads it (the run keeps
// no listing of its own, every file being a pair of the selection) and names both as changed.
TEST_P(ChangedRecordTest, ALeftOutFileNotStagedIsStillReadForTheCheck) {
  fs::remove(dst + "/" + kPlacedRecordName);
  for (const auto& [file, bytes] : {std::pair{"a.txt", "AY"}, std::pair{"sub/b.txt", "BEE"}}) {
    for (const std::string& root : {src, dst}) {
      const std::string path = root + "/" + file;
      const auto time = fs::last_write_time(path);
      WriteFile(path, bytes);
      fs::last_write_time(path, time);
    }
  }
  runners = testing::InlineCopyRunners;
  ASSERT_EQ(Run(true).outcome, AlignmentOutcome::kFingerprintMismatch) << logText;
  EXPECT_EQ(Count("Manifest mismatch: "), 2) << logText;
  EXPECT_EQ(Count("Manifest mismatch: a.txt changed."), 1) << logText;
  EXPECT_EQ(Count("Manifest mismatch: sub/b.txt changed."), 1) << logText;
  EXPECT_EQ(Count(" unchanged."), 0) << logText;  // nothing logged of a tree that does not match
  EXPECT_EQ(ReadFile(dst + "/a.txt"), "AY");
  EXPECT_EQ(ReadFile(dst + "/sub/b.txt"), "BEE");
}

INSTANTIATE_TEST_SUITE_P(ManifestWithOrWithoutFingerprintFile, ChangedRecordTest, ::testing::Bool(),
                         [](const auto& test) {
                           return test.param ? "WithFingerprintFile" : "ManifestOnly";
                         });

}  // namespace
}  // namespace corvata
