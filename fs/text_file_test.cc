#include "fs/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(ReadFirstLineTest, TakesTextUpToTheFirstLineEnd) {
  TempDir dir;
  struct Case {
    std::string contents;
    std::string line;
  } cases[] = {
      {"", ""},
      {"12", "12"},
      {"12\n34\n", "12"},
      {"12\r\n34\r\n", "12"},
      {"\n12", ""},
      {"  7 words\r\n", "  7 words"},
      {std::string(4095, 'a') + "\nb", std::string(4095, 'a')},
      {std::string(4095, 'a') + "\r\nb", std::string(4095, 'a')},
      // A first line longer than the limit is cut there.
      {std::string(10000, 'a') + "\nb", std::string(kFirstLineLimit, 'a')},
  };
  for (const auto& c : cases) {
    WriteFile(dir / "vs.txt", c.contents);
    FirstLine got = ReadFirstLine(SystemPlatform(), dir / "vs.txt");
    EXPECT_EQ(got.openError, 0);
    EXPECT_EQ(got.readError, 0);
    EXPECT_EQ(got.text, c.line);
  }
}

// A file of any size without a line end, served in reads of the size asked for: what is read of
// it is counted.
class EndlessFile : public ForwardingPlatform {
 public:
  EndlessFile() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode OpenForReading(const std::string&, Handle* file) override {
    *file = 1;
    return 0;
  }
  ErrorCode Read(Handle, void* buffer, std::size_t size, std::size_t* got) override {
    // Short reads at first, as a pipe or a network file system may give.
    const std::size_t n = reads_++ < 3 ? std::min<std::size_t>(size, 100) : size;
    std::memset(buffer, '7', n);
    delivered_ += n;
    *got = n;
    return delivered_ > (std::size_t{64} << 20) ? errors().ioError : 0;
  }
  ErrorCode Close(Handle) override { return 0; }
  std::size_t delivered() const { return delivered_; }

 private:
  int reads_ = 0;
  std::size_t delivered_ = 0;
};

TEST(ReadFirstLineTest, ReadsNoMoreThanTheLimitOfAFileWithoutALineEnd) {
  EndlessFile platform;
  FirstLine got = ReadFirstLine(platform, "vs.txt");
  EXPECT_EQ(got.readError, 0);
  EXPECT_EQ(got.text, std::string(kFirstLineLimit, '7'));
  EXPECT_EQ(platform.delivered(), kFirstLineLimit);
}

TEST(ReadFirstLineTest, MissingFileAndDirectoryFailAtOpen) {
  TempDir dir;
  Platform& platform = SystemPlatform();
  EXPECT_EQ(ReadFirstLine(platform, dir / "missing").openError, platform.errors().notFound);
  EXPECT_EQ(ReadFirstLine(platform, dir.path()).openError, platform.errors().isDirectory);
}

// Pieces of at most kReadPieceBytes, end to end the file; its size told before the first.
TEST(ReadInPiecesTest, HandsOverTheWholeFileInBoundedPieces) {
  TempDir dir;
  std::string contents;
  for (int i = 0; contents.size() < 3 * kReadPieceBytes + 5; ++i) contents += std::to_string(i);
  for (const std::string& file : {contents, std::string("short"), std::string()}) {
    WriteFile(dir / "big", file);
    std::string joined;
    std::uint64_t size = 99;
    std::size_t pieces = 0;
    bool tooLarge = true;
    ASSERT_EQ(ReadInPieces(
                  SystemPlatform(), dir / "big", file.size(),
                  [&](std::string_view piece) {
                    EXPECT_EQ(size, file.size());
                    EXPECT_LE(piece.size(), kReadPieceBytes);
                    EXPECT_FALSE(piece.empty());
                    joined += piece;
                    ++pieces;
                  },
                  &tooLarge, &size),
              0);
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(joined, file);
    EXPECT_EQ(pieces, (file.size() + kReadPieceBytes - 1) / kReadPieceBytes);
  }
}

TEST(ReadInPiecesTest, StopsPastTheLimitAndFailsAsItsOpenFails) {
  TempDir dir;
  WriteFile(dir / "f", std::string(kReadPieceBytes + 10, 'x'));
  std::size_t taken = 0;
  auto take = [&](std::string_view piece) { taken += piece.size(); };
  bool tooLarge = false;
  ASSERT_EQ(ReadInPieces(SystemPlatform(), dir / "f", kReadPieceBytes + 9, take, &tooLarge), 0);
  EXPECT_TRUE(tooLarge);
  EXPECT_EQ(taken, kReadPieceBytes);
  Platform& platform = SystemPlatform();
  EXPECT_EQ(ReadInPieces(platform, dir / "missing", 100, take, &tooLarge),
            platform.errors().notFound);
  EXPECT_EQ(ReadInPieces(platform, dir.path(), 100, take, &tooLarge),
            platform.errors().isDirectory);
}

}  // namespace
}  // namespace corvata
