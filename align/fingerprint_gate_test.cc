#include "align/fingerprint_gate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/shortened_name.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_text.h"
#include "platform/forwarding_platform.h"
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

// A run that compares nothing with the source afterwards is given the verdict alone: the same
// verdict, the same reasons, and no CRC of every file nor the manifest's entries.
TEST_F(FingerprintGateTest, TheCrcsAreKeptOnlyForAReadingThatKeepsThem) {
  const TreeCrcs crcs = ComputeTreeCrcs(SystemPlatform(), source);
  static const GateReading kReadings[] = {GateReading::kWholeTree, GateReading::kWholeTreeVerdict};
  for (const bool manifest : {true, false}) {
    SCOPED_TRACE(manifest ? "manifest" : "fingerprint file alone");
    if (!manifest) std::filesystem::remove(source + "/fgprint.txt.manifest");
    for (const GateReading reading : kReadings) {
      const bool kept = reading == GateReading::kWholeTree;
      SCOPED_TRACE(kept ? "kWholeTree" : "kWholeTreeVerdict");
      const FingerprintGate gate =
          CheckSourceFingerprint(SystemPlatform(), log, source, true, {}, reading);
      EXPECT_TRUE(gate.passes);
      EXPECT_EQ(gate.verified, crcs.fingerprint);
      ASSERT_EQ(gate.manifest.has_value(), manifest);
      if (manifest) {
        EXPECT_EQ(gate.manifest->fingerprint, crcs.fingerprint);
        EXPECT_EQ(gate.manifest->entries.size(), kept ? 3u : 0u);
      }
      EXPECT_EQ(gate.checkedCrcs, kept ? crcs.files : FileCrcMap{});
      EXPECT_FALSE(gate.deferred);
    }
  }
  WriteFile(source + "/a", "changed");
  ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), source, source, 1), 0);
  WriteFile(source + "/sub/b", "changed");
  for (const GateReading reading : kReadings) {
    const FingerprintGate gate =
        CheckSourceFingerprint(SystemPlatform(), log, source, true, {}, reading);
    EXPECT_FALSE(gate.passes);
    EXPECT_EQ(gate.reasons, std::vector<std::string>{"Manifest mismatch: sub/b changed."});
    EXPECT_TRUE(gate.checkedCrcs.empty());
  }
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

// The version a manifest gives is the source's vs.txt number, or the tree is not the one listed.
TEST_F(FingerprintGateTest, TheManifestsVersionMustBeTheSourcesVsTxt) {
  const std::string manifestPath = source + "/fgprint.txt.manifest";
  const std::string written = testing::ReadFile(manifestPath);
  ASSERT_NE(written.find("\nversion 1\n"), std::string::npos);
  static const struct {
    const char* version;  // the manifest's line
    bool vsTxt;           // the source keeps its vs.txt
    const char* reason;   // none: it passes
  } cases[] = {
      {"1", true, nullptr},
      {"4", true, "Manifest mismatch: its version 4 is not the source's vs.txt 1."},
      {"0", true, "Manifest mismatch: its version 0 is not the source's vs.txt 1."},
      {"1", false, "Manifest mismatch: vs.txt missing."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string text = written;
    text.replace(text.find("\nversion 1\n"), 11, std::string("\nversion ") + c.version + "\n");
    WriteFile(manifestPath, text);
    if (!c.vsTxt) std::filesystem::remove(source + "/vs.txt");
    const FingerprintGate gate = Check();
    EXPECT_EQ(gate.passes, c.reason == nullptr);
    if (c.reason != nullptr) {
      EXPECT_EQ(gate.reasons, std::vector<std::string>{c.reason});
    }
  }
}

// A name of any length is said in at most 1 KiB, cut in the middle; the differences past those
// named are counted, not kept.
TEST(ManifestMismatchReasonsTest, ALongNameIsCutAndTheRestCounted) {
  Manifest manifest;
  const std::string longName = "L" + std::string(5000, 'x') + "/end";
  manifest.entries.Append({longName, {}, 1, 0644});
  for (int i = 0; i < 100; ++i)
    manifest.entries.Append({"m" + std::to_string(1000 + i), {}, 1, 0644});
  const std::vector<std::string> reasons = ManifestMismatchReasons(ScannedTree{}, manifest, {});
  ASSERT_EQ(reasons.size(), kManifestDifferencesNamed + 1);
  EXPECT_EQ(reasons[0], "Manifest mismatch: " + ShortenedName(longName) + " missing.");
  EXPECT_LE(ShortenedName(longName).size(), 1024u);
  EXPECT_EQ(reasons.back(), "Manifest mismatch: 96 more differences.");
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

// A tree of two files, its manifest without a fingerprint file, and the stock minisign's
// signature of it by the key below.
constexpr char kSignedManifest[] =
    "corvata-manifest 1\n"
    "hash blake2b-256\n"
    "fingerprint 1601256713\n"
    "0361d8882af5db95b46fa6184216e3d1a9233f4614676dade6fc51dd30fd7589 5 0644 a\n"
    "c5d5048668514eae9d22b6f5a2628df7e4a548d2bfe26a13affed2f3b933b393 4 0644 sub/b\n";
constexpr char kSignature[] =
    "untrusted comment: signature from minisign secret key\n"
    "RUQHtOnMEyjIsYVY5s7p61HEckEVQcB1jNVvtTd+nHauYEbsoEoh+Dcy2ErRQ69L9a/1rFMnXYbnKNhTPoGamOZBIONy"
    "Fq4V6Qc=\n"
    "trusted comment: version=9 tree=office\n"
    "R3dU0My3mqmJSurixVoyZp6tGdlkp24dlwFspaIA0l1oxGpZUG3a9KMxdUW/AXhq71qBEr3+kk0emw28jhNzDA==\n";
constexpr char kSigner[] = "RWQHtOnMEyjIsZQzKluyer6bfld0AAQPbLTBCEwsmNMKe9XGBYcNrQcR\n";
constexpr char kOtherKey[] = "RWQLm+aQBzrNC1Y3/xhmtYbOchK3N263hDrysmV0aSzvYrdtD/RrmiQ0\n";

TrustedKeys Trusting(const char* keyText) {
  TrustedKeys trust;
  trust.required = true;
  TrustedKey key;
  EXPECT_EQ(ParseMinisignPublicKey(keyText, &key.key), "");
  trust.keys.push_back(key);
  return trust;
}

class SignedGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(source + "/a", "alpha");
    WriteFile(source + "/sub/b", "beta");
    WriteFile(source + "/fgprint.txt.manifest", kSignedManifest);
    WriteFile(source + "/fgprint.txt.manifest.minisig", kSignature);
  }
  FingerprintGate Check(const TrustedKeys& trust) {
    return CheckSourceFingerprint(SystemPlatform(), log, source, true, trust);
  }
  TempDir dir;
  const std::string source = dir / "s";
  KeptLog log;
};

// A key directory that others could have emptied trusts nothing: the tree a trusted key signed,
// and one without a manifest, are both refused for it, before anything is read.
TEST_F(SignedGateTest, AnUnsafeInstalledKeyDirectoryRefusesEveryTree) {
  TrustedKeys trust = Trusting(kSigner);
  ASSERT_TRUE(Check(trust).passes);
  log.lines.clear();
  trust.refusal = "Key directory /etc/corvata/trusted-keys cannot be trusted: why.";
  for (const bool withManifest : {true, false}) {
    SCOPED_TRACE(withManifest);
    if (!withManifest) std::filesystem::remove(source + "/fgprint.txt.manifest");
    const FingerprintGate gate = Check(trust);
    EXPECT_FALSE(gate.passes);
    EXPECT_EQ(gate.reasons, std::vector<std::string>{trust.refusal});
    EXPECT_TRUE(log.lines.empty());
  }
}

// Bytes no trusted key signed are never parsed: a manifest that is no manifest at all is
// refused for its signature, not for its lines.
TEST_F(SignedGateTest, WithAKeyTrustedTheSignatureIsCheckedBeforeTheManifestIsParsed) {
  WriteFile(source + "/fgprint.txt.manifest", "not a manifest\n");
  EXPECT_EQ(Check(Trusting(kSigner)).reasons,
            std::vector<std::string>{"The manifest's signature by key B1C82813CCE9B407 does not "
                                     "verify: the manifest is not the one that was signed."});
  std::filesystem::remove(source + "/fgprint.txt.manifest.minisig");
  const FingerprintGate gate = Check(Trusting(kSigner));
  ASSERT_EQ(gate.reasons.size(), 1u);
  EXPECT_EQ(gate.reasons[0].rfind("The manifest is not signed: ", 0), 0u) << gate.reasons[0];
  // Without a key the same bytes are parsed, and refused for what they hold.
  EXPECT_EQ(Check({}).reasons[0].find("not a corvata manifest") != std::string::npos, true);
}

TEST_F(SignedGateTest, ATrustedSignatureGivesTheSignedReleaseTheKeyAndTheManifestsHash) {
  FingerprintGate gate = Check(Trusting(kSigner));
  EXPECT_TRUE(gate.passes);
  EXPECT_TRUE(gate.reasons.empty());
  EXPECT_EQ(gate.release, (SignedRelease{9, "office"}));
  ASSERT_TRUE(gate.signer.has_value());
  EXPECT_EQ(KeyIdToHex(*gate.signer), "B1C82813CCE9B407");
  EXPECT_EQ(gate.manifestHash, HashBytes(kSignedManifest));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "The manifest is signed by trusted key B1C82813CCE9B407: version=9 "
                           "tree=office",
                           "Fingerprint file not found"}));

  // With no key asked for, the same tree passes on its manifest alone: nothing was verified.
  gate = Check({});
  EXPECT_TRUE(gate.passes);
  EXPECT_FALSE(gate.release.has_value());
  EXPECT_FALSE(gate.signer.has_value());
  EXPECT_EQ(gate.manifestHash, HashBytes(kSignedManifest));
}

TEST_F(SignedGateTest, WithAKeyAskedForOnlyTheManifestItSignedOverAnUnchangedTreePasses) {
  static const struct {
    const char* name;
    std::function<void(const std::string& s)> change;
    const char* key;
    std::string reason;  // SRC/ stands for the source and a separator
  } cases[] = {
      {"another key trusted", [](const std::string&) {}, kOtherKey,
       "The manifest is signed by key B1C82813CCE9B407 which is not trusted."},
      {"a key asked for that could not be read", [](const std::string&) {}, nullptr,
       "The manifest is signed by key B1C82813CCE9B407 which is not trusted."},
      {"no signature",
       [](const std::string& s) { std::filesystem::remove(s + "/fgprint.txt.manifest.minisig"); },
       kSigner, "The manifest is not signed: SRC/fgprint.txt.manifest.minisig not found."},
      {"no manifest",
       [](const std::string& s) { std::filesystem::remove(s + "/fgprint.txt.manifest"); }, kSigner,
       "The source has no signed manifest: SRC/fgprint.txt.manifest not found, and a key is "
       "trusted."},
      {"a signature that is no signature",
       [](const std::string& s) { WriteFile(s + "/fgprint.txt.manifest.minisig", "signed\n"); },
       kSigner,
       "The manifest's signature SRC/fgprint.txt.manifest.minisig is unusable: it is not four "
       "lines."},
      // The signature holds; the tree then differs from what it vouches for.
      {"a changed file", [](const std::string& s) { WriteFile(s + "/a", "alphx"); }, kSigner,
       "Manifest mismatch: a changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.change(source);
    TrustedKeys trust;
    if (c.key != nullptr) {
      trust = Trusting(c.key);
    } else {
      trust.required = true;
    }
    log.lines.clear();
    const FingerprintGate gate = Check(trust);
    EXPECT_FALSE(gate.passes);
    std::string reason = c.reason;
    const std::size_t at = reason.find("SRC/");
    if (at != std::string::npos) reason.replace(at, 4, testing::Native(source + "/"));
    EXPECT_EQ(gate.reasons, std::vector<std::string>{reason});
    EXPECT_FALSE(gate.release.has_value());
    EXPECT_FALSE(gate.manifestHash.has_value());
  }
}

// The system's platform, but the manifest's file is given other bytes as it is opened for the
// second time, as when it is replaced on the share between two readings.
class ManifestChangingPlatform : public ForwardingPlatform {
 public:
  ManifestChangingPlatform(std::string manifest, std::string secondBytes)
      : ForwardingPlatform(SystemPlatform()),
        manifest_(std::move(manifest)),
        secondBytes_(std::move(secondBytes)) {}
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    if (path == manifest_ && ++opens == 2) WriteFile(path, secondBytes_);
    return ForwardingPlatform::OpenForReading(path, file);
  }
  int opens = 0;

 private:
  const std::string manifest_;
  const std::string secondBytes_;
};

// A prehashed signature is verified over the hash of a first reading; the manifest is parsed
// from a second, which must be the same bytes: others are refused unparsed, whatever they are.
TEST_F(SignedGateTest, AManifestChangedBetweenTheSignaturesReadingAndItsParseIsRefused) {
  const std::string manifest = ManifestFilePath(source);
  std::string signedOther = kSignedManifest;
  signedOther.replace(signedOther.find(" 5 0644 a"), 9, " 6 0644 a");
  static const struct {
    const char* name;
    std::string second;  // the bytes the second reading finds
    bool passes;
  } cases[] = {
      {"unchanged", kSignedManifest, true},
      {"no manifest at all", "not a manifest\n", false},
      {"another well-formed manifest", signedOther, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ManifestChangingPlatform platform(manifest, c.second);
    log.lines.clear();
    const FingerprintGate gate =
        CheckSourceFingerprint(platform, log, source, true, Trusting(kSigner));
    EXPECT_EQ(platform.opens, 2);
    EXPECT_EQ(gate.passes, c.passes);
    if (c.passes) {
      EXPECT_EQ(gate.manifestHash, HashBytes(kSignedManifest));
      EXPECT_EQ(gate.manifest->entries.size(), 2u);
      continue;
    }
    EXPECT_EQ(gate.reasons,
              std::vector<std::string>{"Manifest mismatch: " + manifest +
                                       " changed while it was read."});
    EXPECT_FALSE(gate.manifest.has_value());
    EXPECT_FALSE(gate.manifestHash.has_value());
  }
  // Without a key trusted the manifest is read once, parsed as it comes.
  SetUp();
  ManifestChangingPlatform once(manifest, "not a manifest\n");
  EXPECT_TRUE(CheckSourceFingerprint(once, log, source, true, {}).passes);
  EXPECT_EQ(once.opens, 1);
}

// Reading the top files only, the manifest is not kept for its copy (that is made from the
// source, and checked against manifestHash); the signature's few bytes are.
TEST_F(SignedGateTest, ReadingTheTopFilesKeepsTheSignatureButNotTheManifest) {
  const FingerprintGate gate = CheckSourceFingerprint(SystemPlatform(), log, source, true,
                                                      Trusting(kSigner), GateReading::kTopFiles);
  ASSERT_TRUE(gate.passes);
  EXPECT_TRUE(gate.deferred);
  EXPECT_EQ(gate.manifestHash, HashBytes(kSignedManifest));
  EXPECT_EQ(gate.kept.count(FullPathName(SystemPlatform(), ManifestFilePath(source))), 0u);
  const auto signature =
      gate.kept.find(FullPathName(SystemPlatform(), JoinPath(source, kManifestSignatureFileName)));
  ASSERT_NE(signature, gate.kept.end());
  EXPECT_EQ(signature->second, kSignature);
}

}  // namespace
}  // namespace corvata
