#include "align/log_file.h"

#include <gtest/gtest.h>

#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// text as the log writes it with the line end lineEnd.
std::string Eol(const std::string& text, const std::string& lineEnd = "\n") {
  std::string lines;
  for (char c : text) {
    if (c == '\n') {
      lines += lineEnd;
    } else {
      lines.push_back(c);
    }
  }
  return lines;
}

class LogFileTest : public ::testing::Test {
 protected:
  Platform& platform = SystemPlatform();
  TempDir dir;
  std::string path = dir / "corvata.log";
};

TEST_F(LogFileTest, WritesEachLineWithLineFeedInOrder) {
  LogFile log;
  log.Open(platform, path);
  ASSERT_TRUE(log.isOpen());
  log.Write(kLogAddedToAlignedList, "/t/a 100%s.txt");
  log.Write(kLogAlignedSuccessfully, "/t/a");
  log.Write(kLogNotAligned, "/t/b", 13);
  log.Write(kLogNotAligned, "/t/c", -2);
  log.Write(kLogFingerprintNotFound);
  log.Write(kLogErrorOpening, "/s/fgprint.txt");
  log.Close();
  EXPECT_EQ(ReadFile(path), Eol("/t/a 100%s.txt added to aligned list.\n"
                                "/t/a aligned successfully.\n"
                                "/t/b not aligned: error code 13.\n"
                                "/t/c not aligned: error code -2.\n"
                                "Fingerprint file not found\n"
                                "Error opening /s/fgprint.txt file.\n"));
}

TEST_F(LogFileTest, EveryLineEndsWithTheLineEndItWasOpenedWith) {
  for (const char* lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    LogFile log;
    log.Open(platform, path, lineEnd);
    log.Write(kLogAddedToAlignedList, "/d/a");
    log.Write(kLogFingerprintNotFound);
    log.Close();
    EXPECT_EQ(ReadFile(path),
              Eol("/d/a added to aligned list.\nFingerprint file not found\n", lineEnd));
  }
}

TEST_F(LogFileTest, ControlsAndInvalidBytesInsideANameAreWrittenAsEscapes) {
  LogFile log;
  log.Open(platform, path);
  log.Write(kLogAlignedSuccessfully, "/t/evil\n/etc/passwd aligned successfully.\r");
  log.Write(kLogAddedToAlignedList,
            "/t/\x1b]0;owned\x07"
            "caf\xe9 gi\xc3\xa0\\x");
  log.Close();
  EXPECT_EQ(ReadFile(path),
            Eol("/t/evil\\x0A/etc/passwd aligned successfully.\\x0D aligned successfully.\n"
                "/t/\\x1B]0;owned\\x07caf\\xE9 gi\xc3\xa0\\x added to aligned list.\n"));
}

// The disk, with every write to the log noted as it reaches the system.
class WatchedDisk : public ForwardingPlatform {
 public:
  WatchedDisk() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode Write(Handle file, const void* data, std::size_t size) override {
    written.append(static_cast<const char*>(data), size);
    return real().Write(file, data, size);
  }
  std::string written;
};

TEST_F(LogFileTest, EachLineReachesTheFileWhenItIsWritten) {
  WatchedDisk disk;
  LogFile log;
  log.Open(disk, path, "\r\n");
  log.Write(kLogAlignedSuccessfully, "/t/a");
  EXPECT_EQ(disk.written, "/t/a aligned successfully.\r\n");  // before the log is closed
  log.Write(kLogFingerprintNotFound);
  EXPECT_EQ(disk.written, "/t/a aligned successfully.\r\nFingerprint file not found\r\n");
  log.Close();
  EXPECT_EQ(ReadFile(path), disk.written);
}

// A disk that fills up after the first line of the log.
class FillingDisk : public ForwardingPlatform {
 public:
  FillingDisk() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode Write(Handle file, const void* data, std::size_t size) override {
    if (++writes > 1) return errors().noSpace;
    return real().Write(file, data, size);
  }
  int writes = 0;
};

TEST_F(LogFileTest, ALineThatCannotBeWrittenIsRememberedAndTheLogGoesOn) {
  FillingDisk disk;
  LogFile log;
  ASSERT_EQ(log.Open(disk, path), 0);
  log.Write(kLogAlignedSuccessfully, "/t/a");
  EXPECT_EQ(log.writeError(), 0);
  log.Write(kLogAlignedSuccessfully, "/t/b");
  log.Write(kLogAlignedSuccessfully, "/t/c");
  EXPECT_EQ(log.writeError(), disk.errors().noSpace);
  EXPECT_EQ(disk.writes, 3);  // every line was tried
  log.Close();
  EXPECT_EQ(ReadFile(path), Eol("/t/a aligned successfully.\n"));
}

TEST_F(LogFileTest, OverlongLineIsCutAtTheBufferEnd) {
  LogFile log;
  log.Open(platform, path);
  std::string longPath(20000, 'x');
  log.Write(kLogAlignedSuccessfully, longPath.c_str());
  log.Write(kLogFingerprintNotFound);
  log.Close();
  std::string expected =
      std::string(LogFile::kLineBufferSize - 1, 'x') + "\n" + "Fingerprint file not found\n";
  EXPECT_EQ(ReadFile(path), Eol(expected));
}

TEST_F(LogFileTest, LineThatJustFitsIsKeptWhole) {
  LogFile log;
  log.Open(platform, path);
  std::string text(LogFile::kLineBufferSize - 1, 'y');
  log.Write("%s", text.c_str());
  log.Close();
  EXPECT_EQ(ReadFile(path), Eol(text + "\n"));
}

TEST_F(LogFileTest, SilentWhileClosedAndLinesBeforeOpenAreLost) {
  LogFile log;
  log.Write(kLogFingerprintNotFound);
  EXPECT_FALSE(testing::PathExists(path));
  log.Open(platform, path);
  log.Write(kLogAlignedSuccessfully, "/t/a");
  log.Close();
  log.Write(kLogAlignedSuccessfully, "/t/after-close");
  EXPECT_EQ(ReadFile(path), Eol("/t/a aligned successfully.\n"));
}

TEST_F(LogFileTest, OpenEmptiesAnExistingLogAndSecondOpenKeepsTheFirstFile) {
  WriteFile(path, "old line\n");
  LogFile log;
  log.Open(platform, path);
  EXPECT_EQ(ReadFile(path), "");
  log.Open(platform, dir / "other.log");
  EXPECT_FALSE(testing::PathExists(dir / "other.log"));
  log.Write(kLogFingerprintNotFound);
  log.Close();
  EXPECT_EQ(ReadFile(path), Eol("Fingerprint file not found\n"));
}

TEST_F(LogFileTest, SecondInstanceRunsWithoutLogAndLeavesTheFirstOnesFile) {
  LogFile first;
  first.Open(platform, path);
  first.Write(kLogAlignedSuccessfully, "/t/first");
  first.Close();  // written out, but the next instance must empty it only when it owns it
  first.Open(platform, path);
  first.Write(kLogAlignedSuccessfully, "/t/first-again");
  LogFile second;
  EXPECT_NE(second.Open(platform, path), 0);
  EXPECT_FALSE(second.isOpen());
  second.Write(kLogAlignedSuccessfully, "/t/second");
  second.Close();
  first.Close();
  EXPECT_EQ(ReadFile(path), Eol("/t/first-again aligned successfully.\n"));
}

TEST_F(LogFileTest, UncreatableLogStaysClosed) {
  LogFile log;
  EXPECT_EQ(log.Open(platform, dir / "missing-dir/corvata.log"), platform.errors().notFound);
  EXPECT_FALSE(log.isOpen());
  EXPECT_EQ(log.Open(platform, ""), platform.errors().notFound);
  EXPECT_FALSE(log.isOpen());
  log.Write(kLogFingerprintNotFound);  // dropped, no crash
}

}  // namespace
}  // namespace corvata
