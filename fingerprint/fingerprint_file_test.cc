#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/corvata_exception.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "platform/forwarding_platform.h"
#include "testing/fault_injecting_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::FilesBelow;
using testing::PathExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

namespace fs = std::filesystem;

TEST(ParseFingerprintNumberTest, LenientDecimalModulo2To32) {
  static const struct {
    const char* line;
    std::uint32_t value;
  } cases[] = {
      {"0", 0},
      {"3421780262", 3421780262u},
      {"2147483647", 2147483647u},
      {"2147483648", 2147483648u},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"4294967297", 1},
      {"99999999999", 1215752191u},  // 99999999999 mod 2^32
      {"-1", 4294967295u},
      {"-0", 0},
      {"-4294967295", 1},
      {"+5", 5},
      {" 123abc", 123},
      {" \t\v\f\r\n42", 42},
      {"17\r", 17},
      {"0007", 7},
      {"12 34", 12},
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"x12", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("line \"") + c.line + "\"");
    EXPECT_EQ(ParseFingerprintNumber(c.line), c.value);
  }
}

class FingerprintFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source);
    fs::create_directories(target);
  }
  // What the source's own fingerprint file says of it.
  FingerprintVerdict Verdict(Platform& platform = SystemPlatform()) const {
    return CheckFingerprint(platform, source);
  }

  TempDir dir;
  const std::string source = dir / "src";
  const std::string target = dir / "dst";
  const std::string sourceFile = dir / "src/fgprint.txt";
  const std::string targetFile = dir / "dst/fgprint.txt";
};

TEST_F(FingerprintFileTest, WritesTheDigitsOnlyAndNothingElse) {
  static const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* written;
  } cases[] = {
      {"empty tree", {}, "0"},
      {"one file", {{"a/digits", "123456789"}}, "3421780262"},
      {"two equal files", {{"x", "same"}, {"y/z", "same"}}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source);
    fs::create_directories(source);
    for (const auto& [path, contents] : c.files) WriteFile(source + "/" + path, contents);
    ASSERT_EQ(WriteFingerprintFile(SystemPlatform(), source, target), 0);
    EXPECT_EQ(ReadFile(targetFile), c.written);
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"fgprint.txt"});
  }
}

TEST_F(FingerprintFileTest, ReplacesAnOldFileAndKeepsItsPermissions) {
  WriteFile(source + "/digits", "123456789");
  WriteFile(targetFile, "1234567890123 and a longer old text\n");
  fs::permissions(targetFile, fs::perms(0640));
  // Windows keeps no mode bits; what it has of them stays too.
  const fs::perms before = fs::status(targetFile).permissions();
  ASSERT_EQ(WriteFingerprintFile(SystemPlatform(), source, target), 0);
  EXPECT_EQ(ReadFile(targetFile), "3421780262");
  EXPECT_EQ(fs::status(targetFile).permissions(), before);
  EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"fgprint.txt"});
}

TEST_F(FingerprintFileTest, SameDirectoryFileDoesNotCountItself) {
  WriteFile(source + "/digits", "123456789");
  WriteFile(sourceFile, "stale");
  ASSERT_EQ(WriteFingerprintFile(SystemPlatform(), source, source), 0);
  EXPECT_EQ(ReadFile(sourceFile), "3421780262");
  EXPECT_EQ(Verdict(), FingerprintVerdict::kMatch);
}

TEST_F(FingerprintFileTest, MissingTargetDirectoryIsAnErrorAndCreatesNothing) {
  WriteFile(source + "/a", "a");
  const std::vector<std::string> before = FilesBelow(dir.path());
  EXPECT_EQ(WriteFingerprintFile(SystemPlatform(), source, dir / "no/such/dir"),
            SystemPlatform().errors().notFound);
  EXPECT_EQ(FilesBelow(dir.path()), before);
  EXPECT_FALSE(PathExists(dir / "no"));
}

TEST_F(FingerprintFileTest, ReadOnlyOldFileIsRefusedAndKept) {
  WriteFile(targetFile, "77");
  fs::permissions(targetFile, fs::perms(0444));
  EXPECT_EQ(WriteFingerprintFile(SystemPlatform(), source, target),
            SystemPlatform().errors().accessDenied);
  EXPECT_EQ(ReadFile(targetFile), "77");
  EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"fgprint.txt"});
}

TEST_F(FingerprintFileTest, DirectoryInTheWayIsAnError) {
  fs::create_directories(targetFile);
  EXPECT_NE(WriteFingerprintFile(SystemPlatform(), source, target), 0);
  EXPECT_TRUE(fs::is_directory(targetFile));
  EXPECT_EQ(FilesBelow(target), std::vector<std::string>{});
}

TEST_F(FingerprintFileTest, FailedWriteLeavesTheOldFileAndNoScratchFile) {
  WriteFile(source + "/digits", "123456789");
  const ErrorCode noSpace = SystemPlatform().errors().noSpace;
  static const struct {
    const char* name;
    CallKind kind;
  } cases[] = {
      {"create", CallKind::kOpen},
      {"write", CallKind::kWrite},
      {"permissions", CallKind::kChmod},
      {"sync", CallKind::kSync},
      {"close", CallKind::kClose},
      {"rename", CallKind::kRename},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(targetFile, "12345");
    FaultInjectingPlatform platform(SystemPlatform());
    // The source tree is read first: count the calls the listing and hashing make, then fail
    // the first call of that kind that comes after them.
    ComputeFingerprint(platform, source);
    const int before = platform.Count(c.kind);
    platform.Reset();
    platform.FailNth(c.kind, before + 1, noSpace);
    EXPECT_EQ(WriteFingerprintFile(platform, source, target), noSpace);
    EXPECT_TRUE(platform.Faulted());
    EXPECT_EQ(ReadFile(targetFile), "12345");
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"fgprint.txt"});
  }
}

TEST_F(FingerprintFileTest, VerificationComparesTheFirstLineWithTheTree) {
  WriteFile(source + "/digits", "123456789");
  static const struct {
    const char* contents;
    bool matches;
  } cases[] = {
      {"3421780262", true},
      {"3421780262\r\n", true},
      {"  3421780262 written by hand\nsecond line", true},
      {"-873187034", true},  // the same 32 bits as a negative number
      {"3421780263", false},
      {"0", false},
      {"", false},
      {"\n3421780262", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("fgprint.txt \"") + c.contents + "\"");
    WriteFile(sourceFile, c.contents);
    EXPECT_EQ(Verdict(), c.matches ? FingerprintVerdict::kMatch : FingerprintVerdict::kMismatch);
  }
  // A changed source file no longer matches what was written for it.
  ASSERT_EQ(WriteFingerprintFile(SystemPlatform(), source, source), 0);
  EXPECT_EQ(Verdict(), FingerprintVerdict::kMatch);
  WriteFile(source + "/digits", "123456780");
  EXPECT_EQ(Verdict(), FingerprintVerdict::kMismatch);
}

TEST_F(FingerprintFileTest, EmptyFingerprintMatchesOnlyAnEmptyTree) {
  WriteFile(sourceFile, "");
  EXPECT_EQ(Verdict(), FingerprintVerdict::kMatch);
  WriteFile(source + "/a", "a");
  EXPECT_EQ(Verdict(), FingerprintVerdict::kMismatch);
}

TEST_F(FingerprintFileTest, NoFileOrOneThatCannotBeOpenedIsAVerdictOfItsOwn) {
  WriteFile(source + "/a", "a");
  EXPECT_EQ(Verdict(), FingerprintVerdict::kNoFile);
  fs::create_directories(sourceFile);
  EXPECT_EQ(Verdict(), FingerprintVerdict::kCannotOpen);
}

// Reading the fingerprint file fails after it was opened.
class UnreadableFingerprintPlatform : public ForwardingPlatform {
 public:
  explicit UnreadableFingerprintPlatform(std::string path)
      : ForwardingPlatform(SystemPlatform()), path_(std::move(path)) {}
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    ErrorCode e = real().OpenForReading(p, h);
    if (e == 0 && p == path_) watched_ = *h;
    return e;
  }
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override {
    return h == watched_ ? real().errors().ioError : real().Read(h, b, s, g);
  }
  ErrorCode Close(Handle h) override {
    if (h == watched_) watched_ = kNoHandle;
    return real().Close(h);
  }

 private:
  std::string path_;
  Handle watched_ = kNoHandle;
};

TEST_F(FingerprintFileTest, ReadErrorOnTheFingerprintFileThrows) {
  WriteFile(source + "/a", "a");
  WriteFile(sourceFile, "12345");
  UnreadableFingerprintPlatform platform(sourceFile);
  try {
    Verdict(platform);
    ADD_FAILURE() << "no exception";
  } catch (const CorvataException& e) {
    EXPECT_EQ(e.GetMessageText(), "Error reading " + sourceFile + ": " +
                                      SystemPlatform().DescribeError(platform.errors().ioError));
  }
}

}  // namespace
}  // namespace corvata
