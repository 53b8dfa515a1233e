#include "align/fingerprint_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fingerprint/fingerprint.h"
#include "fingerprint/tree_manifest.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

class KeptLog : public Log {
 public:
  bool isOpen() const override { return true; }
  std::vector<std::string> lines;

 protected:
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
};

constexpr char kUnchecked[] = "The manifest's signature was not checked: no key is trusted.";

class FingerprintGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(source + "/vs.txt", "1\n");
    WriteFile(source + "/a", "alpha");
    WriteFile(source + "/sub/b", "beta");
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), source, source, 1), 0);
  }
  FingerprintGate Check(bool checkFingerprint = true) {
    return CheckSourceFingerprint(SystemPlatform(), log, source, checkFingerprint);
  }

  TempDir dir;
  const std::string source = dir / "s";
  KeptLog log;
};

TEST_F(FingerprintGateTest, AMatchingManifestAndFingerprintFileVerifyTheTree) {
  const FingerprintGate gate = Check();
  EXPECT_TRUE(gate.passes);
  const TreeCrcs crcs = ComputeTreeCrcs(SystemPlatform(), source);
  EXPECT_EQ(gate.verified, crcs.fingerprint);
  EXPECT_EQ(gate.checkedCrcs, crcs.files);
  EXPECT_TRUE(gate.reasons.empty());
  EXPECT_EQ(gate.manifestHash, HashBytes(testing::ReadFile(source + "/fgprint.txt.manifest")));
  EXPECT_FALSE(gate.release.has_value());
  EXPECT_EQ(log.lines, std::vector<std::string>{kUnchecked});
}

TEST_F(FingerprintGateTest, AManifestWithoutAFingerprintFilePassesUnverified) {
  std::filesystem::remove(source + "/fgprint.txt");
  const FingerprintGate gate = Check();
  EXPECT_TRUE(gate.passes);
  EXPECT_FALSE(gate.verified.has_value());
  EXPECT_EQ(log.lines, (std::vector<std::string>{kUnchecked, "Fingerprint file not found"}));
}

TEST_F(FingerprintGateTest, NamesTheFirstDifferencesAndCountsTheRest) {
  static const struct {
    int added;
    std::vector<std::string> reasons;
  } cases[] = {
      {1, {"Manifest mismatch: n0 not listed."}},
      {6,
       {"Manifest mismatch: n0 not listed.", "Manifest mismatch: n1 not listed.",
        "Manifest mismatch: n2 not listed.", "Manifest mismatch: n3 not listed.",
        "Manifest mismatch: n4 not listed.", "Manifest mismatch: 1 more difference."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.added);
    for (int i = 0; i < c.added; ++i) WriteFile(source + "/n" + std::to_string(i), "n");
    const FingerprintGate gate = Check();
    EXPECT_FALSE(gate.passes);
    EXPECT_FALSE(gate.verified.has_value());
    EXPECT_EQ(gate.reasons, c.reasons);
    for (int i = 0; i < c.added; ++i) std::filesystem::remove(source + "/n" + std::to_string(i));
  }
}

TEST_F(FingerprintGateTest, NoCheckReadsNothingAndATreeWithoutAManifestSaysNoReason) {
  WriteFile(source + "/fgprint.txt.manifest", "not a manifest");
  EXPECT_TRUE(Check(false).passes);
  EXPECT_FALSE(Check().passes);
  std::filesystem::remove(source + "/fgprint.txt.manifest");
  EXPECT_TRUE(Check().passes);
  WriteFile(source + "/a", "alphA");
  const FingerprintGate gate = Check();
  EXPECT_FALSE(gate.passes);
  EXPECT_TRUE(gate.reasons.empty());
}

}  // namespace
}  // namespace corvata
