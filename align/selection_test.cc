#include "align/selection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "align/fingerprint_gate.h"
#include "align/log_file.h"
#include "base/corvata_exception.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_text.h"
#include "platform/forwarding_platform.h"
#include "testing/special_platform.h"
#include "testing/test_job.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::Native;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A disk on which exactly the given entries exist; records every question asked of it.
class ListedEntries : public SpecialPlatform {
 public:
  explicit ListedEntries(std::set<std::string> entries) {
    listedFiles = std::move(entries);
    Before("Stat", [this](const std::string& path) { asked.push_back(path); });
  }
  std::vector<std::string> asked;
};

// The log of the selection, in a file of the test's own.
class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { logFile.Open(SystemPlatform(), logPath); }
  std::string Log() {
    logFile.Close();
    return testing::ReadLog(logPath);
  }

  TempDir dir;
  std::string logPath = dir / "corvata.log";
  LogFile logFile;
};

// An absolute path of the tables below, written the POSIX way, as this system writes it: on a
// system with drives it lies on drive C.
std::string Absolute(const std::string& path) {
  if (path.empty() || !NativeSyntax().drives) return Native(path);
  return "C:" + Native(path);
}

// The selection touches no file; its only question of the system is the current directory.
class AtHomeOfAlice : public ForwardingPlatform {
 public:
  AtHomeOfAlice() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode CurrentDirectory(std::string* path) override {
    *path = Absolute("/home/alice");
    return 0;
  }
  ErrorCode Stat(const std::string&, bool, FileInfo*) override {
    ADD_FAILURE() << "the selection looked at a file";
    return errors().notFound;
  }
};

TEST_F(SelectionTest, TargetIsThePlaceBelowTheSourceRepeatedBelowTheTarget) {
  static const struct {
    const char* sourceDir;
    const char* targetDir;
    const char* file;
    const char* target;  // empty: not selected
  } cases[] = {
      {"/data/src", "/dst", "/data/src/sub/f.txt", "/dst/sub/f.txt"},
      {"/data/src/", "/dst", "/data/src/f.txt", "/dst/f.txt"},
      {"/data/src", "/dst/", "/data/src/f.txt", "/dst/f.txt"},
      {"/data/src//", "/dst//", "/data/src/f.txt", "/dst/f.txt"},
      {"src", "dst", "/home/alice/src/f.txt", "/home/alice/dst/f.txt"},
      {"./src", "../bob/dst", "/home/alice/src/f.txt", "/home/bob/dst/f.txt"},
      {"x/../src", "/dst", "/home/alice/src/sub/f.txt", "/dst/sub/f.txt"},
      {"/w/src", "/dst", "/w/src/lib/src/f.txt", "/dst/lib/src/f.txt"},
      {"a", "b", "/home/alice/a/data/a.txt", "/home/alice/b/data/a.txt"},
      {"/", "/dst", "/etc/f", "/dst/etc/f"},
      {"/data/src", "/", "/data/src/f", "/f"},
      // Nothing that does not lie below the source.
      {"/data/src", "/dst", "/data/srcx/f.txt", ""},
      {"/data/src", "/dst", "/data/src", ""},
      {"/data/src", "/dst", "/other/f.txt", ""},
      {"/data/src", "/dst", "/data/src/../../etc/passwd", ""},
      {"/data/src", "/dst", "/data/src/sub/../f.txt", "/dst/f.txt"},
      {"", "/dst", "/data/src/f.txt", ""},
      {"/data/src", "", "/data/src/f.txt", ""},
  };
  AtHomeOfAlice platform;
  std::string expectedLog;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sourceDir << " -> " << c.targetDir << ": " << c.file);
    AlignmentOptions options;
    std::vector<std::string> sourceFiles;
    bool updateAllowed = false;
    options.sourceDir = Native(c.sourceDir);
    options.targetDir = Native(c.targetDir);
    sourceFiles = {Absolute(c.file)};
    options.transferMode = TransferMode::kMove;
    const testing::TestJob job(platform, options);
    // Listed with the source's root, as a walk lists, the pairs may take the listing over:
    // a listing that is not all pairs stays as it was.
    for (const std::string& root : {std::string(), job.job.sourceRoot()}) {
      PathList listing = PathList::Of(sourceFiles, root);
      const Selection selection = SelectPairs(platform, job, updateAllowed, listing);
      LogSelection(logFile, selection);
      AlignedList list = selection.pairs;
      if (*c.target == '\0') {
        EXPECT_TRUE(list.empty());
        ASSERT_EQ(listing.size(), 1u);
        EXPECT_EQ(listing[0], sourceFiles[0]);
        continue;
      }
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].sourcePath, Absolute(c.file));
      EXPECT_EQ(list[0].targetPath, Absolute(c.target));
      expectedLog += Absolute(c.target) + " added to aligned list.\n";
    }
  }
  EXPECT_EQ(Log(), expectedLog);
}

TEST_F(SelectionTest, ModeAndGateDecideAndOrderIsKept) {
  static const struct {
    TransferMode mode;
    bool updateAllowed;
    bool selected;
  } cases[] = {
      {TransferMode::kCopy, true, true},
      {TransferMode::kCopy, false, false},
      {TransferMode::kMove, false, true},
      {TransferMode::kMove, true, true},
  };
  // No name is special: the version and fingerprint files inside the tree go too.
  std::vector<std::string> files;
  for (const char* f : {"/s/z.txt", "/s/vs.txt", "/s/a/fgprint.txt", "/s/a/b.txt", "/s/m.txt"}) {
    files.push_back(Absolute(f));
  }
  const std::size_t prefix = Absolute("/s").size();
  AtHomeOfAlice platform;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode " << static_cast<int>(c.mode) << " allowed " << c.updateAllowed);
    logFile.Open(SystemPlatform(), logPath);
    AlignmentOptions options;
    std::vector<std::string> sourceFiles;
    bool updateAllowed = false;
    options.sourceDir = Absolute("/s");
    options.targetDir = Absolute("/t");
    sourceFiles = files;
    options.transferMode = c.mode;
    updateAllowed = c.updateAllowed;
    const Selection selection = SelectPairs(platform, testing::TestJob(platform, options),
                                            updateAllowed, PathList::Of(sourceFiles));
    LogSelection(logFile, selection);
    AlignedList list = selection.pairs;
    AlignedList expected;
    std::string expectedLog;
    if (c.selected) {
      for (const std::string& f : files) {
        expected.push_back({f, Absolute("/t") + f.substr(prefix)});
        expectedLog += Absolute("/t") + f.substr(prefix) + " added to aligned list.\n";
      }
    }
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].sourcePath, expected[i].sourcePath);
      EXPECT_EQ(list[i].targetPath, expected[i].targetPath);
    }
    EXPECT_EQ(Log(), expectedLog);
  }
}

TEST_F(SelectionTest, AnEmptyListingSelectsNothing) {
  AtHomeOfAlice platform;
  AlignmentOptions options;
  std::vector<std::string> sourceFiles;
  bool updateAllowed = false;
  options.sourceDir = "/s";
  options.targetDir = "/t";
  updateAllowed = true;
  const Selection selection = SelectPairs(platform, testing::TestJob(platform, options),
                                          updateAllowed, PathList::Of(sourceFiles));
  LogSelection(logFile, selection);
  AlignedList list = selection.pairs;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Log(), "");
}

// Whether each pair is left out is found on several threads, 64 pairs at a time: a tree of
// more pairs than that, with same and changed targets in every word, splits pair by pair as a
// tree of a few does.
TEST_F(SelectionTest, OnlyChangedSplitsEveryPairOfALargeTreeInOrder) {
  TempDir tree;
  const std::string src = tree / "src";
  const std::string dst = tree / "dst";
  std::vector<std::string> listed;
  std::vector<bool> expected;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "/d" + std::to_string(i / 40) + "/f" + std::to_string(1000 + i);
    WriteFile(src + name, "source " + std::to_string(i));
    listed.push_back(Native(src + name));
    // Same, missing or of another size in turn, with a run of same ones across a word's end.
    const bool same = i % 3 == 0 || (i >= 60 && i < 70);
    expected.push_back(same);
    if (same) {
      WriteFile(dst + name, "source " + std::to_string(i));
      const auto time = fs::last_write_time(src + name);
      fs::last_write_time(src + name, time);
      fs::last_write_time(dst + name, time);
    } else if (i % 3 == 2) {
      WriteFile(dst + name, "another size");
    }
  }
  AlignmentOptions options;
  options.sourceDir = Native(src);
  options.targetDir = Native(dst);
  options.onlyChanged = true;
  const testing::TestJob job(SystemPlatform(), options);
  PathList listing = PathList::Of(listed, job.job.sourceRoot());
  const Selection selection = SelectPairs(SystemPlatform(), job, true, listing, {});
  EXPECT_EQ(selection.unchangedAt, expected);
  ASSERT_EQ(selection.unchanged.size() + selection.pairs.size(), listed.size());
  std::size_t unchanged = 0;
  std::size_t pair = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i]);
    const AlignedList& side = expected[i] ? selection.unchanged : selection.pairs;
    EXPECT_EQ(side.SourceAt(expected[i] ? unchanged++ : pair++), listed[i]);
  }
  EXPECT_EQ(selection.unchangedKnown, std::vector<bool>(selection.unchanged.size(), false));
}

// -changed splits the selection in order: a target of its source's size and time, or one the
// record vouches holds what the manifest lists (though its time is another), is left out, the
// rest goes to the transfer; when none or all are left out the whole list is the one side. The
// log says each in the order selected.
TEST_F(SelectionTest, OnlyChangedLeavesOutWhatLooksTheSameOrIsVouchedFor) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "ay"}, {"b.txt", "bee"}, {"d/c.txt", "cee"}};
  enum Target { kMissing, kSame, kVouched };
  const struct {
    const char* what;
    std::vector<Target> targets;  // of each of files
  } cases[] = {
      {"none left out", {kMissing, kMissing, kMissing}},
      {"some left out", {kSame, kMissing, kVouched}},
      {"all left out", {kSame, kSame, kVouched}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tree;
    const std::string src = tree / "src";
    const std::string dst = tree / "dst";
    for (const auto& [name, bytes] : files) WriteFile(src + "/" + name, bytes);
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), src, src, std::nullopt), 0);
    Manifest manifest;
    ASSERT_EQ(ReadManifestFile(SystemPlatform(), Native(src), &manifest), "");
    PlacedRecord record;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string target = dst + "/" + files[i].first;
      if (c.targets[i] == kMissing) continue;
      WriteFile(target, files[i].second);
      if (c.targets[i] == kSame) {
        // Both given the time alike: a system may keep a time that is set more coarsely than
        // the one it gave the file when it was written.
        const std::string source = src + "/" + files[i].first;
        const auto time = fs::last_write_time(source);
        fs::last_write_time(source, time);
        fs::last_write_time(target, time);
        continue;
      }
      fs::last_write_time(target, fs::last_write_time(target) - std::chrono::hours(2));
      FileInfo info;
      ASSERT_EQ(SystemPlatform().Stat(Native(target), false, &info), 0);
      PlacedFile placed = PlacedFile::StandingAs(info);
      placed.size = files[i].second.size();
      placed.hash = HashBytes(files[i].second);
      record.Add(files[i].first, placed);
    }
    record.Sort();
    AlignmentOptions options;
    options.sourceDir = Native(src);
    options.targetDir = Native(dst);
    options.onlyChanged = true;
    std::vector<std::string> listed;
    for (const auto& file : files) listed.push_back(Native(src + "/" + file.first));
    const testing::TestJob job(SystemPlatform(), options);
    for (const std::string& root : {std::string(), job.job.sourceRoot()}) {
      SCOPED_TRACE(root);
      const Selection selection = SelectPairs(SystemPlatform(), job, true,
                                              PathList::Of(listed, root), {&manifest, &record});
      AlignedList pairs;
      AlignedList unchanged;
      std::vector<bool> at;
      std::vector<bool> known;
      std::string expectedLog;
      for (std::size_t i = 0; i < files.size(); ++i) {
        const AlignedPair pair{listed[i], Native(dst + "/" + files[i].first)};
        at.push_back(c.targets[i] != kMissing);
        (at.back() ? unchanged : pairs).push_back(pair);
        if (at.back()) known.push_back(c.targets[i] == kVouched);
        expectedLog +=
            pair.targetPath + (at.back() ? " unchanged.\n" : " added to aligned list.\n");
      }
      EXPECT_EQ(selection.pairs, pairs);
      EXPECT_EQ(selection.unchanged, unchanged);
      EXPECT_EQ(selection.unchangedAt, at);
      EXPECT_EQ(selection.unchangedKnown, known);
      std::string log = dir / (std::string(c.what) + ".log");
      LogFile caseLog;
      caseLog.Open(SystemPlatform(), log);
      LogSelection(caseLog, selection);
      caseLog.Close();
      EXPECT_EQ(testing::ReadLog(log), expectedLog);
    }
  }
}

// Every file of a listing below the source's root becomes a pair: the pairs take the listing's
// paths over, and leave it empty, in its order but the source's fingerprint file last (one of
// that name lower down is no such file); a file that is no pair, or the fingerprint file listed
// twice, leaves the listing as it was and the pairs copied. Either way the pairs, their log and a
// list appended after them are the same.
TEST_F(SelectionTest, PairsTakeOverAListingWhoseEveryFileIsOne) {
  const struct {
    const char* what;
    std::vector<const char*> files;  // below /s
    bool takenOver;
  } cases[] = {
      {"the fingerprint file inside", {"a", "fgprint.txt", "d/b", "d/fgprint.txt", "z"}, true},
      {"the fingerprint file first", {"fgprint.txt", "a", "d/b"}, true},
      {"the fingerprint file last", {"a", "d/b", "fgprint.txt"}, true},
      {"no fingerprint file", {"a", "d/b"}, true},
      {"one file is no pair", {"a", "fgprint.txt", "d/../../x", "z"}, false},
      {"the fingerprint file twice", {"fgprint.txt", "a", "fgprint.txt", "z"}, false},
  };
  AtHomeOfAlice platform;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlignmentOptions options;
    options.sourceDir = Absolute("/s");
    options.targetDir = Absolute("/t");
    const testing::TestJob job(platform, options);
    std::vector<std::string> files;
    for (const char* file : c.files)
      files.push_back(Absolute("/s") + Native("/" + std::string(file)));
    AlignedList expected;
    std::vector<AlignedPair> last;
    for (const std::string& file : files) {
      if (file.find("..") != std::string::npos) continue;
      const AlignedPair pair{file, Absolute("/t") + file.substr(Absolute("/s").size())};
      if (file == Absolute("/s") + Native("/fgprint.txt")) {
        last.push_back(pair);
      } else {
        expected.push_back(pair);
      }
    }
    for (const AlignedPair& pair : last) expected.push_back(pair);
    PathList listing = PathList::Of(files, job.job.sourceRoot());
    Selection selection = SelectPairs(platform, job, true, listing);
    EXPECT_EQ(selection.pairs, expected);
    EXPECT_TRUE(selection.unchanged.empty());
    EXPECT_EQ(selection.unchangedAt, std::vector<bool>(expected.size(), false));
    EXPECT_EQ(listing.empty(), c.takenOver);
    if (!c.takenOver) EXPECT_EQ(std::vector<std::string>(listing.begin(), listing.end()), files);
    const std::string log = dir / (std::string(c.what) + ".log");
    LogFile caseLog;
    caseLog.Open(SystemPlatform(), log);
    LogSelection(caseLog, selection);
    caseLog.Close();
    std::string expectedLog;
    for (const AlignedPair& pair : expected)
      expectedLog += pair.targetPath + " added to aligned list.\n";
    EXPECT_EQ(testing::ReadLog(log), expectedLog);
    const AlignedList more{{Absolute("/s/n"), Absolute("/t/n")}};
    selection.pairs.Append(more);
    expected.Append(more);
    EXPECT_EQ(selection.pairs, expected);
  }
}

// What the fingerprint check lets through and what it logs, for each thing the source's
// fingerprint file can be.
TEST_F(SelectionTest, TheFingerprintGateLetsThroughAllButAMismatchAndLogsWhatItFound) {
  const std::string source = dir / "src";
  const std::string file = dir / "src/fgprint.txt";
  static const struct {
    const char* name;
    int fingerprintFile;  // 0 none, 1 a directory of that name, 2 matching, 3 not matching
    bool passes;
    bool logsNotFound;
    bool logsErrorOpening;
  } cases[] = {
      {"no file", 0, true, true, false},
      {"cannot be opened", 1, true, false, true},
      {"matches", 2, true, false, false},
      {"does not match", 3, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source);
    WriteFile(source + "/digits", "123456789");
    if (c.fingerprintFile == 1) fs::create_directories(file);
    if (c.fingerprintFile == 2) WriteFile(file, "3421780262");
    if (c.fingerprintFile == 3) WriteFile(file, "3421780263");
    logFile.Open(SystemPlatform(), logPath);
    const FingerprintGate gate = CheckSourceFingerprint(SystemPlatform(), logFile, source, true);
    EXPECT_EQ(gate.passes, c.passes);
    EXPECT_EQ(gate.verified,
              c.fingerprintFile == 2 ? std::optional<std::uint32_t>(3421780262u) : std::nullopt);
    std::string expected;
    if (c.logsNotFound) expected = "Fingerprint file not found\n";
    if (c.logsErrorOpening) expected = "Error opening " + file + " file.\n";
    EXPECT_EQ(Log(), expected);
  }
}

// Fails the test on any call at all.
class UntouchablePlatform : public ForwardingPlatform {
 public:
  UntouchablePlatform() : ForwardingPlatform(SystemPlatform()) {}
#define CORVATA_UNTOUCHED(signature, result) \
  signature override {                       \
    ADD_FAILURE() << #signature;             \
    return result;                           \
  }
  CORVATA_UNTOUCHED(std::string DescribeError(ErrorCode), "")
  CORVATA_UNTOUCHED(ErrorCode Stat(const std::string&, bool, FileInfo*), -1)
  CORVATA_UNTOUCHED(ErrorCode MakeWritable(const std::string&), -1)
  CORVATA_UNTOUCHED(ErrorCode Rename(const std::string&, const std::string&), -1)
  CORVATA_UNTOUCHED(ErrorCode RemoveFile(const std::string&), -1)
  CORVATA_UNTOUCHED(ErrorCode MakeDirectory(const std::string&), -1)
  CORVATA_UNTOUCHED(ErrorCode RemoveEmptyDirectory(const std::string&), -1)
  CORVATA_UNTOUCHED(ErrorCode CurrentDirectory(std::string*), -1)
  CORVATA_UNTOUCHED(ErrorCode OpenForReading(const std::string&, Handle*), -1)
  CORVATA_UNTOUCHED(ErrorCode OpenForWriting(const std::string&, Handle*), -1)
  CORVATA_UNTOUCHED(ErrorCode CreateTemporaryFile(const std::string&, Handle*, std::string*), -1)
  CORVATA_UNTOUCHED(ErrorCode OpenExclusiveLog(const std::string&, Handle*), -1)
  CORVATA_UNTOUCHED(ErrorCode Read(Handle, void*, std::size_t, std::size_t*), -1)
  CORVATA_UNTOUCHED(ErrorCode ReadAt(Handle, std::uint64_t, void*, std::size_t, std::size_t*), -1)
  CORVATA_UNTOUCHED(ErrorCode Write(Handle, const void*, std::size_t), -1)
  CORVATA_UNTOUCHED(ErrorCode CopyInKernel(Handle, Handle, std::uint64_t), -1)
  CORVATA_UNTOUCHED(ErrorCode SyncData(Handle), -1)
  CORVATA_UNTOUCHED(ErrorCode StartWriteback(Handle), -1)
  CORVATA_UNTOUCHED(ErrorCode StatHandle(Handle, FileInfo*), -1)
  CORVATA_UNTOUCHED(ErrorCode SetMode(Handle, std::uint32_t), -1)
  CORVATA_UNTOUCHED(ErrorCode SetModifiedTime(Handle, std::int64_t), -1)
  CORVATA_UNTOUCHED(ErrorCode Close(Handle), -1)
  CORVATA_UNTOUCHED(ErrorCode OpenDirectory(const std::string&, Handle*), -1)
  CORVATA_UNTOUCHED(ErrorCode OpenDirectoryAt(Handle, const std::string&, Handle*), -1)
  CORVATA_UNTOUCHED(ErrorCode ReadDirectory(Handle, DirEntry*, bool*), -1)
  CORVATA_UNTOUCHED(ErrorCode StatAt(Handle, const std::string&, bool, FileInfo*), -1)
  CORVATA_UNTOUCHED(ErrorCode StatDirectory(Handle, FileInfo*), -1)
  CORVATA_UNTOUCHED(ErrorCode SyncDirectory(const std::string&), -1)
  CORVATA_UNTOUCHED(ErrorCode CloseDirectory(Handle), -1)
  CORVATA_UNTOUCHED(std::optional<std::string> Environment(const std::string&), std::nullopt)
  CORVATA_UNTOUCHED(bool StopRequested(), false)
  CORVATA_UNTOUCHED(bool IsTerminal(Stream), false)
  CORVATA_UNTOUCHED(std::size_t TerminalWidth(Stream), 0)
#undef CORVATA_UNTOUCHED
  void CatchStopSignals() override { ADD_FAILURE() << "CatchStopSignals"; }
  void RequestStop() override { ADD_FAILURE() << "RequestStop"; }
  void Sleep(std::chrono::milliseconds) override { ADD_FAILURE() << "Sleep"; }
  ErrorCode Print(Stream, const std::string&) override {
    ADD_FAILURE() << "Print";
    return 0;
  }
};

TEST_F(SelectionTest, NoFingerprintCheckTouchesNothing) {
  WriteFile(dir / "src/fgprint.txt", "1");
  WriteFile(dir / "src/a", "a");
  UntouchablePlatform platform;
  EXPECT_TRUE(CheckSourceFingerprint(platform, logFile, dir / "src", false).passes);
  EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace corvata
