// The fingerprint file behind a symbolic link, which only a POSIX system lets the tests make.
#include <gtest/gtest.h>

#include <filesystem>

#include "align/alignment_job.h"
#include "app/globals.h"
#include "fingerprint/fingerprint.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

TEST(FingerprintFileLinkTest, ADanglingLinkAsTheFingerprintFilePassesAndIsLogged) {
  testing::TempDir dir;
  const std::string source = dir / "src";
  const std::string sourceFile = dir / "src/fgprint.txt";
  testing::WriteFile(dir / "src/a", "a");
  // A dangling link of that name exists, yet cannot be opened.
  std::filesystem::create_symlink(dir / "nowhere", sourceFile);
  logFile.Open(SystemPlatform(), dir / "link.log");
  AlignmentJob job;
  job.SetSourceDir(source);
  job.SetTargetDir(dir / "dst");
  job.checkFingerprint = true;
  EXPECT_TRUE(job.VerifyFingerprint(SystemPlatform()));
  logFile.Close();
  EXPECT_EQ(testing::ReadFile(dir / "link.log"), "Error opening " + sourceFile + " file.\n");
}

}  // namespace
}  // namespace corvata
