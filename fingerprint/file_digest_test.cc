// One reading of a file for its size, hash and CRC: what it gives at the edges of its blocks,
// without the CRC, on a read that fails, and when a stop is asked for.
#include "fingerprint/file_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "base/corvata_exception.h"
#include "fingerprint/crc32.h"
#include "testing/fault_injecting_platform.h"
#include "platform/file.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr std::size_t kBlock = 4096;

std::string Bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Reads the file at path as DigestOpenFile does, through a block of kBlock bytes.
ErrorCode Digest(Platform& platform, const std::string& path, FileDigest* digest,
                 DigestReading how = {}) {
  File file;
  if (ErrorCode error = File::OpenForReading(platform, path, &file)) return error;
  AlignedBuffer block(kBlock);
  return DigestOpenFile(platform, file.get(), block, digest, how);
}

TEST(FileDigestTest, SizeHashAndCrcAreTheBytesOwnAtEveryBlockEdge) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                           3 * kBlock + 17}) {
    SCOPED_TRACE(size);
    const std::string bytes = Bytes(size);
    WriteFile(dir / "f", bytes);
    FileDigest digest;
    ASSERT_EQ(Digest(SystemPlatform(), dir / "f", &digest), 0);
    EXPECT_EQ(digest.size, size);
    EXPECT_EQ(digest.hash, HashBytes(bytes));
    EXPECT_EQ(digest.crc, Crc32(0, bytes.data(), bytes.size()));
    // Without the CRC, the rest is the same.
    FileDigest noCrc;
    ASSERT_EQ(Digest(SystemPlatform(), dir / "f", &noCrc, {.crc = false}), 0);
    EXPECT_EQ(noCrc.crc, 0u);
    EXPECT_EQ(noCrc.hash, digest.hash);
    EXPECT_EQ(noCrc.size, digest.size);
    // The named reading gives the same through a block of its own.
    FileDigest named;
    ASSERT_EQ(DigestOfFile(SystemPlatform(), dir / "f", &named), 0);
    EXPECT_EQ(named.hash, digest.hash);
    EXPECT_EQ(named.crc, digest.crc);
    EXPECT_EQ(named.size, size);
  }
}

TEST(FileDigestTest, AReadThatFailsIsSaid) {
  TempDir dir;
  WriteFile(dir / "f", Bytes(3 * kBlock));
  for (int n : {1, 2, 4}) {
    SCOPED_TRACE(n);
    FaultInjectingPlatform failing(SystemPlatform());
    failing.FailNth(CallKind::kRead, n, SystemPlatform().errors().ioError);
    FileDigest digest;
    EXPECT_EQ(Digest(failing, dir / "f", &digest), SystemPlatform().errors().ioError);
  }
  FileDigest digest;
  EXPECT_EQ(DigestOfFile(SystemPlatform(), dir / "missing", &digest),
            SystemPlatform().errors().notFound);
}

// A stop asked for from the start.
class StoppedPlatform : public ForwardingPlatform {
 public:
  StoppedPlatform() : ForwardingPlatform(SystemPlatform()) {}
  bool StopRequested() override { return true; }
};

TEST(FileDigestTest, AStopIsHeardUnlessTheReadingMustFinish) {
  TempDir dir;
  const std::string bytes = Bytes(2 * kBlock + 3);
  WriteFile(dir / "f", bytes);
  StoppedPlatform stopped;
  FileDigest digest;
  try {
    Digest(stopped, dir / "f", &digest);
    ADD_FAILURE() << "no exception";
  } catch (const CorvataException& e) {
    EXPECT_EQ(e.GetMessageText(), kInterrupted);
  }
  ASSERT_EQ(Digest(stopped, dir / "f", &digest, {.hearsStop = false}), 0);
  EXPECT_EQ(digest.hash, HashBytes(bytes));
  EXPECT_EQ(digest.crc, Crc32(0, bytes.data(), bytes.size()));
  EXPECT_EQ(digest.size, bytes.size());
}

}  // namespace
}  // namespace corvata
