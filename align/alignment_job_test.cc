#include "align/alignment_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "align/log_file.h"
#include "base/corvata_exception.h"
#include "fs/path_text.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::Native;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A disk on which exactly the given entries exist; records every question asked of it.
class ListedEntries : public ForwardingPlatform {
 public:
  explicit ListedEntries(std::set<std::string> entries)
      : ForwardingPlatform(SystemPlatform()), entries_(std::move(entries)) {}
  ErrorCode Stat(const std::string& path, bool, FileInfo* info) override {
    asked.push_back(path);
    if (entries_.count(path) == 0) return errors().notFound;
    *info = FileInfo{};
    info->type = FileType::kRegular;
    return 0;
  }
  std::vector<std::string> asked;

 private:
  std::set<std::string> entries_;
};

TEST(FindVersionFileTest, TriesTheDirectoryThenEachAncestor) {
  static const struct {
    const char* dir;
    const PathSyntax* syntax;
    std::vector<std::string> candidates;
  } cases[] = {
      {"C:\\data\\src",
       &kWindowsSyntax,
       {"C:\\data\\src\\vs.txt", "C:\\data\\vs.txt", "C:\\vs.txt"}},
      {"C:\\data\\src\\",
       &kWindowsSyntax,
       {"C:\\data\\src\\\\vs.txt", "C:\\data\\src\\vs.txt", "C:\\data\\vs.txt", "C:\\vs.txt"}},
      {"data\\src", &kWindowsSyntax, {"data\\src\\vs.txt", "data\\vs.txt"}},
      {"src", &kWindowsSyntax, {"src\\vs.txt"}},
      {"/data/src", &kPosixSyntax, {"/data/src/vs.txt", "/data/vs.txt"}},
      {"/data/src/", &kPosixSyntax, {"/data/src//vs.txt", "/data/src/vs.txt", "/data/vs.txt"}},
      {"data/src", &kPosixSyntax, {"data/src/vs.txt", "data/vs.txt"}},
      {"src", &kPosixSyntax, {"src/vs.txt"}},
      {"", &kPosixSyntax, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    ListedEntries platform({});
    EXPECT_EQ(FindVersionFile(platform, c.dir, *c.syntax), "");
    EXPECT_EQ(platform.asked, c.candidates);
  }
}

TEST(FindVersionFileTest, StopsAtTheNearestOne) {
  ListedEntries platform({Native("/data/vs.txt"), Native("/data/src/deep/vs.txt")});
  EXPECT_EQ(FindVersionFile(platform, Native("/data/src/a/b")), Native("/data/vs.txt"));
  EXPECT_EQ(platform.asked,
            (std::vector<std::string>{Native("/data/src/a/b/vs.txt"), Native("/data/src/a/vs.txt"),
                                      Native("/data/src/vs.txt"), Native("/data/vs.txt")}));
  EXPECT_EQ(FindVersionFile(platform, Native("/data/src/deep")), Native("/data/src/deep/vs.txt"));
}

TEST(ParseVersionNumberTest, ReadsTheLeadingNumberAsAtoiDoes) {
  static const struct {
    const char* line;
    int number;
  } cases[] = {
      {"12", 12},
      {"  7 words", 7},
      {"\t\v\f\r 8", 8},
      {"+5", 5},
      {"-1", -1},
      {"-0", 0},
      {"007", 7},
      {"10x3", 10},
      {"", 0},
      {"x5", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"\xEF\xBB\xBF"
       "5",
       0},  // a byte-order mark is not white space
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      // Out of range: saturated, so a huge version stays above every other one.
      {"2147483648", 2147483647},
      {"99999999999999999999999", 2147483647},
      {"-2147483649", -2147483647 - 1},
      {"-99999999999999999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParseVersionNumber(c.line), c.number);
  }
}

// The real disk, seen only below one directory, so that a vs.txt elsewhere on the machine
// cannot take part; and some files there that cannot be opened.
class ConfinedPlatform : public ForwardingPlatform {
 public:
  explicit ConfinedPlatform(std::string root)
      : ForwardingPlatform(SystemPlatform()), root_(std::move(root) + testing::kSeparator) {}
  ErrorCode Stat(const std::string& path, bool follow, FileInfo* info) override {
    asked.push_back(path);
    if (path.compare(0, root_.size(), root_) != 0) return errors().notFound;
    return real().Stat(path, follow, info);
  }
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    if (unopenable.count(path) != 0) return errors().accessDenied;
    return real().OpenForReading(path, file);
  }
  std::set<std::string> unopenable;
  std::vector<std::string> asked;

 private:
  std::string root_;
};

enum class Version { kNone, kText, kDirectory, kUnopenable };

TEST(CheckVersionsTest, ComparesTheNearestVersionFiles) {
  static const struct {
    Version source;
    const char* sourceText;
    Version target;
    const char* targetText;
    bool allowed;
  } cases[] = {
      {Version::kNone, "", Version::kText, "5", false},
      {Version::kNone, "", Version::kNone, "", false},
      {Version::kText, "1", Version::kNone, "", true},
      {Version::kText, "9", Version::kText, "10", false},  // numbers, not texts
      {Version::kText, "10", Version::kText, "9", true},
      {Version::kText, "7", Version::kText, "7", true},
      {Version::kText, "-1", Version::kNone, "", true},
      {Version::kText, "-1", Version::kUnopenable, "", false},
      {Version::kUnopenable, "", Version::kText, "1", false},
      {Version::kUnopenable, "", Version::kUnopenable, "", true},
      {Version::kDirectory, "", Version::kText, "0", true},
      {Version::kDirectory, "", Version::kText, "1", false},
      {Version::kText, "3", Version::kDirectory, "", true},
      {Version::kText, "12\r\n", Version::kText, "12\n2000\n", true},
      {Version::kText, "  3 words\r\nmore", Version::kText, "3", true},
      {Version::kText, "x5", Version::kText, "1", false},
      {Version::kText,
       "\xEF\xBB\xBF"
       "5",
       Version::kText, "1", false},
      {Version::kText, "", Version::kText, "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "source " << static_cast<int>(c.source) << " [" << c.sourceText << "] target "
                 << static_cast<int>(c.target) << " [" << c.targetText << "]");
    TempDir dir;
    ConfinedPlatform platform(dir.path());
    // The version files lie above the two directories, so the search has to climb.
    fs::create_directories(dir / "s/a/b");
    fs::create_directories(dir / "t/a");
    auto place = [&](Version kind, const char* text, const std::string& path) {
      if (kind == Version::kText || kind == Version::kUnopenable) WriteFile(path, text);
      if (kind == Version::kDirectory) fs::create_directory(path);
      if (kind == Version::kUnopenable) platform.unopenable.insert(path);
    };
    place(c.source, c.sourceText, dir / "s/vs.txt");
    place(c.target, c.targetText, dir / "t/vs.txt");
    AlignmentJob job;
    LogFile closedLog;
    job.sourceDir = dir / "s/a/b";
    job.targetDir = dir / "t/a";
    EXPECT_EQ(job.CheckVersions(platform, closedLog), c.allowed);
    EXPECT_EQ(job.updateAllowed, c.allowed);
  }
}

TEST(CheckVersionsTest, SearchesBothSourceFirstEvenWhenTheSourceHasNone) {
  TempDir dir;
  ConfinedPlatform platform(dir.path());
  fs::create_directories(dir / "s");
  WriteFile(dir / "t/vs.txt", "1");
  AlignmentJob job;
  LogFile closedLog;
  job.sourceDir = dir / "s";
  job.targetDir = dir / "t";
  job.updateAllowed = true;
  EXPECT_FALSE(job.CheckVersions(platform, closedLog));
  EXPECT_FALSE(job.updateAllowed);
  auto first = [&](const std::string& path) {
    return std::find(platform.asked.begin(), platform.asked.end(), path) - platform.asked.begin();
  };
  const auto sourceCandidate = first(dir / "s/vs.txt");
  const auto targetCandidate = first(dir / "t/vs.txt");
  ASSERT_LT(targetCandidate, static_cast<long>(platform.asked.size()));
  EXPECT_LT(sourceCandidate, targetCandidate);
}

TEST(CheckVersionsTest, CommonAncestorTrailingSeparatorAndEmptySource) {
  TempDir dir;
  ConfinedPlatform platform(dir.path());
  WriteFile(dir / "vs.txt", "4");
  fs::create_directories(dir / "s");
  fs::create_directories(dir / "t");
  AlignmentJob job;
  LogFile closedLog;
  job.sourceDir = dir / "s/";
  job.targetDir = dir / "t";
  EXPECT_TRUE(job.CheckVersions(platform, closedLog));  // the same file on both sides
  // The search starts from the absolute form, which has no trailing separator.
  EXPECT_EQ(platform.asked[0], dir / "s/vs.txt");
  EXPECT_EQ(platform.asked[1], dir / "vs.txt");

  job.sourceDir = "";
  EXPECT_FALSE(job.CheckVersions(platform, closedLog));
  EXPECT_FALSE(job.updateAllowed);
}

// The version file opens, but reading it fails: a disk error, not a version.
class UnreadableVersionFile : public ConfinedPlatform {
 public:
  using ConfinedPlatform::ConfinedPlatform;
  ErrorCode Read(Handle, void*, std::size_t, std::size_t*) override { return errors().ioError; }
};

TEST(CheckVersionsTest, AReadErrorIsAnErrorNotVersionZero) {
  TempDir dir;
  UnreadableVersionFile platform(dir.path());
  WriteFile(dir / "s/vs.txt", "5");
  WriteFile(dir / "t/vs.txt", "1");
  AlignmentJob job;
  LogFile closedLog;
  job.sourceDir = dir / "s";
  job.targetDir = dir / "t";
  try {
    job.CheckVersions(platform, closedLog);
    ADD_FAILURE() << "no exception";
  } catch (const CorvataException& e) {
    EXPECT_EQ(e.GetMessageText(), "Error reading " + (dir / "s/vs.txt") + ": " +
                                      platform.DescribeError(platform.errors().ioError));
  }
}

// The current directory of the test's choosing, on a disk confined as above.
class ConfinedPlatformWithCwd : public ConfinedPlatform {
 public:
  ConfinedPlatformWithCwd(std::string root, std::string cwd)
      : ConfinedPlatform(std::move(root)), cwd_(std::move(cwd)) {}
  ErrorCode CurrentDirectory(std::string* path) override {
    *path = cwd_;
    return 0;
  }

 private:
  std::string cwd_;
};

TEST(CheckVersionsTest, ARelativeDirectoryGivesTheDecisionOfItsAbsoluteSpelling) {
  TempDir dir;
  // r/vs.txt governs the target r/t; the source r/s has its own, lower version. Only the
  // absolute form of "t" climbs to r/vs.txt, above the current directory r.
  WriteFile(dir / "r/vs.txt", "9");
  WriteFile(dir / "r/s/vs.txt", "3");
  fs::create_directories(dir / "r/t");
  // The other way round: the source's version file lies only above the current directory.
  WriteFile(dir / "q/vs.txt", "5");
  fs::create_directories(dir / "q/s");
  fs::create_directories(dir / "q/t");
  static const struct {
    const char* cwd;
    const char* source;
    const char* target;
    bool allowed;
  } cases[] = {
      {"r", "s", "t", false},
      {"r", "./s/", "../r/t", false},
      {"r/s", ".", "../t", false},
      {"q", "s", "t", true},
      {"q/s", ".", "../t", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + ": " + c.source + " -> " + c.target);
    ConfinedPlatformWithCwd platform(dir.path(), dir / c.cwd);
    AlignmentJob job;
    LogFile closedLog;
    job.sourceDir = Native(c.source);
    job.targetDir = Native(c.target);
    EXPECT_EQ(job.CheckVersions(platform, closedLog), c.allowed);
    // The absolute spelling decides the same.
    ConfinedPlatformWithCwd elsewhere(dir.path(), dir / "elsewhere");
    job.sourceDir = FullPathName(platform, job.sourceDir);
    job.targetDir = FullPathName(platform, job.targetDir);
    EXPECT_EQ(job.CheckVersions(elsewhere, closedLog), c.allowed);
  }
}

TEST(CheckVersionsTest, ALowerSourceVersionIsLogged) {
  TempDir dir;
  ConfinedPlatform platform(dir.path());
  static const struct {
    const char* source;
    const char* target;
    std::string log;
  } cases[] = {
      {"9", "10", "Update refused: source version 9 is lower than target version 10.\n"},
      {"-1", "0", "Update refused: source version -1 is lower than target version 0.\n"},
      {"10", "10", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " against " + c.target);
    WriteFile(dir / "s/vs.txt", c.source);
    WriteFile(dir / "t/vs.txt", c.target);
    LogFile log;
    ASSERT_EQ(log.Open(SystemPlatform(), dir / "corvata.log"), 0);
    AlignmentJob job;
    job.sourceDir = dir / "s";
    job.targetDir = dir / "t";
    job.CheckVersions(platform, log);
    log.Close();
    EXPECT_EQ(testing::ReadLog(dir / "corvata.log"), c.log);
  }
}

TEST(AlignmentJobTest, CopiesAreIndependent) {
  AlignmentJob job;
  EXPECT_EQ(job.transferMode, TransferMode::kCopy);
  EXPECT_FALSE(job.updateAllowed);
  EXPECT_FALSE(job.checkFingerprint);
  job.sourceDir = "/s/";
  job.targetDir = "/t";
  job.sourceFiles = {"/s/a", "/s/b"};
  job.updateAllowed = true;
  job.transferMode = TransferMode::kMove;
  job.checkFingerprint = true;
  AlignmentJob copy;
  copy = job;
  job.sourceFiles[0] = "changed";
  job.sourceDir = "changed";
  EXPECT_EQ(copy.sourceDir, "/s/");
  EXPECT_EQ(copy.targetDir, "/t");
  EXPECT_EQ(copy.sourceFiles, (std::vector<std::string>{"/s/a", "/s/b"}));
  EXPECT_TRUE(copy.updateAllowed);
  EXPECT_EQ(copy.transferMode, TransferMode::kMove);
  EXPECT_TRUE(copy.checkFingerprint);
}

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
    AlignmentJob job;
    job.sourceDir = Native(c.sourceDir);
    job.targetDir = Native(c.targetDir);
    job.sourceFiles = {Absolute(c.file)};
    job.transferMode = TransferMode::kMove;
    AlignedList list;
    job.BuildAlignedList(platform, logFile, list);
    if (*c.target == '\0') {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sourcePath, Absolute(c.file));
    EXPECT_EQ(list[0].targetPath, Absolute(c.target));
    expectedLog += Absolute(c.target) + " added to aligned list.\n";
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
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " allowed " << c.updateAllowed);
    logFile.Open(SystemPlatform(), logPath);
    AlignmentJob job;
    job.sourceDir = Absolute("/s");
    job.targetDir = Absolute("/t");
    job.sourceFiles = files;
    job.transferMode = c.mode;
    job.updateAllowed = c.updateAllowed;
    AlignedList list{{"/earlier", "/kept"}};
    job.BuildAlignedList(platform, logFile, list);
    AlignedList expected{{"/earlier", "/kept"}};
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
  AlignmentJob job;
  job.sourceDir = "/s";
  job.targetDir = "/t";
  job.updateAllowed = true;
  AlignedList list;
  job.BuildAlignedList(platform, logFile, list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(Log(), "");
}

// What the fingerprint check lets through and what it logs, for each thing the source's
// fingerprint file can be.
TEST_F(SelectionTest, VerifyFingerprintLetsThroughAllButAMismatchAndLogsWhatItFound) {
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
    AlignmentJob job;
    job.sourceDir = source;
    job.targetDir = dir / "dst";
    job.checkFingerprint = true;
    EXPECT_EQ(job.VerifyFingerprint(SystemPlatform(), logFile), c.passes);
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
#undef CORVATA_UNTOUCHED
  void CatchStopSignals() override { ADD_FAILURE() << "CatchStopSignals"; }
  void RequestStop() override { ADD_FAILURE() << "RequestStop"; }
  void Sleep(std::chrono::milliseconds) override { ADD_FAILURE() << "Sleep"; }
  void Print(Stream, const std::string&) override { ADD_FAILURE() << "Print"; }
};

TEST_F(SelectionTest, NoFingerprintCheckTouchesNothing) {
  WriteFile(dir / "src/fgprint.txt", "1");
  WriteFile(dir / "src/a", "a");
  AlignmentJob job;
  job.sourceDir = dir / "src";
  job.targetDir = dir / "dst";
  job.checkFingerprint = false;
  UntouchablePlatform platform;
  EXPECT_TRUE(job.VerifyFingerprint(platform, logFile));
  EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace corvata
