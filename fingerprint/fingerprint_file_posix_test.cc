// The fingerprint file behind a symbolic link, which only a POSIX system lets the tests make.
#include <gtest/gtest.h>

#include <filesystem>

#include "fingerprint/fingerprint_file.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

TEST(FingerprintFileLinkTest, ADanglingLinkAsTheFingerprintFileCannotBeOpened) {
  testing::TempDir dir;
  const std::string source = dir / "src";
  const std::string sourceFile = dir / "src/fgprint.txt";
  testing::WriteFile(dir / "src/a", "a");
  // A dangling link of that name exists, yet cannot be opened.
  std::filesystem::create_symlink(dir / "nowhere", sourceFile);
  EXPECT_EQ(CheckFingerprint(SystemPlatform(), source), FingerprintVerdict::kCannotOpen);
}

}  // namespace
}  // namespace corvata
