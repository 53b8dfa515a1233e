#include "fingerprint/tree_manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/corvata_exception.h"
#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/fingerprint_file.h"
#include "fs/path_text.h"
#include "testing/fault_injecting_platform.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::FilesBelow;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using Kind = ManifestDifference::Kind;

namespace fs = std::filesystem;

std::vector<std::string> PathsOf(const ManifestEntries& entries) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < entries.size(); ++i) paths.emplace_back(entries.PathAt(i));
  return paths;
}

class TreeManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(source); }
  void Write(const std::string& path, const std::string& contents) {
    WriteFile(source + "/" + path, contents);
  }

  TempDir dir;
  const std::string source = dir / "s";
};

TEST_F(TreeManifestTest, ScanListsEveryFileButTheThreeTopOnesAndKeepsTheFingerprint) {
  Write("vs.txt", "1");
  Write("a.bat", "run-this");
  Write("sub/deep/b.txt", "harmless");
  Write("sub/fgprint.txt", "listed, yet not in the fingerprint");
  Write("evil-fgprint.txt.exe", "listed too");
  Write("empty.cmd", "");
  Write("fgprint.txt", "1");
  Write("fgprint.txt.manifest", "old");
  Write("fgprint.txt.manifest.minisig", "sig");
  const ScannedTree tree = ScanTree(SystemPlatform(), source);
  EXPECT_EQ(PathsOf(ManifestOf(tree, 1).entries),
            (std::vector<std::string>{"a.bat", "empty.cmd", "evil-fgprint.txt.exe",
                                      "sub/deep/b.txt", "sub/fgprint.txt", "vs.txt"}));
  const TreeCrcs crcs = ComputeTreeCrcs(SystemPlatform(), source);
  EXPECT_EQ(tree.fingerprint, crcs.fingerprint);
  // Compared as it is read, the tree gives the same number, and the CRCs only when asked.
  const Manifest manifest = ManifestOf(tree, 1);
  const TreeComparison kept = CompareTreeWithManifest(SystemPlatform(), source, manifest, 9, true);
  EXPECT_EQ(kept.fingerprint, crcs.fingerprint);
  EXPECT_EQ(kept.crcs, crcs.files);
  EXPECT_EQ(kept.total, 0u);
  const TreeComparison verdict =
      CompareTreeWithManifest(SystemPlatform(), source, manifest, 9, false);
  EXPECT_EQ(verdict.fingerprint, crcs.fingerprint);
  EXPECT_TRUE(verdict.crcs.empty());
  EXPECT_EQ(tree.records[0].hash, HashBytes("run-this"));
  EXPECT_EQ(tree.records[0].size, 8u);
  EXPECT_EQ(tree.records[1].hash, HashBytes(""));
  EXPECT_EQ(tree.records[1].size, 0u);
}

TEST_F(TreeManifestTest, UnreadableTreeOrFileAndStopThrowAsTheFingerprintDoes) {
  EXPECT_THROW(ScanTree(SystemPlatform(), dir / "missing"), CorvataException);
  for (int i = 0; i < 40; ++i)
    Write("f" + std::to_string(i), std::string(1000, static_cast<char>('a' + i % 26)));

  // A file that cannot be read to its end leaves no scan: the third read fails.
  FaultInjectingPlatform failing(SystemPlatform());
  failing.FailNth(CallKind::kRead, 3, SystemPlatform().errors().ioError);
  try {
    ScanTree(failing, source);
    ADD_FAILURE() << "no exception";
  } catch (const CorvataException& e) {
    EXPECT_EQ(e.GetMessageText().rfind("Cannot read " + source + testing::kSeparator + "f", 0), 0u)
        << e.GetMessageText();
  }

  for (int opens : {1, 20}) {
    SCOPED_TRACE(opens);
    // A stop requested once some files have been opened; files are opened on several threads.
    SpecialPlatform stopping;
    stopping.stopAfterOpens = opens;
    try {
      ScanTree(stopping, source);
      ADD_FAILURE() << "no exception";
    } catch (const CorvataException& e) {
      EXPECT_EQ(e.GetMessageText(), "Interrupted.");
    }
    // At most one more file on each thread the reading ran on.
    EXPECT_LE(stopping.Opens(), opens + static_cast<int>(FingerprintThreads(stopping, SIZE_MAX)));
  }
}

// Large files and many small ones, read on any number of threads, give the same scan, and the
// manifest written piece by piece (its text is many pieces long here) is the formatted one.
TEST_F(TreeManifestTest, TheScanAndTheManifestDoNotDependOnTheThreads) {
  std::string big;
  for (std::size_t i = 0; i < 3 * kFingerprintReadBlock + 11; ++i) big += static_cast<char>(i * 31);
  for (int i = 0; i < 6; ++i) Write("big/" + std::to_string(i), big.substr(i));
  for (int i = 0; i < 2000; ++i) {
    Write("d" + std::to_string(i % 13) + "/f" + std::to_string(i),
          std::string(i % 300, static_cast<char>('a' + i % 26)));
  }
  Write("fgprint.txt", "1");
  SpecialPlatform one;
  one.processors = 1;
  const ScannedTree expected = ScanTree(one, source);
  ASSERT_EQ(expected.size(), 2006u);
  const std::string formatted = FormatManifest(ManifestOf(expected, 4));
  ASSERT_GT(formatted.size(), 2u * 64 * 1024);
  for (unsigned processors : {1u, 2u, 7u, 64u}) {
    SCOPED_TRACE(::testing::Message() << processors << " processors");
    SpecialPlatform platform;
    platform.processors = processors;
    const ScannedTree tree = ScanTree(platform, source);
    EXPECT_EQ(tree.fingerprint, expected.fingerprint);
    EXPECT_EQ(ManifestOf(tree, 4), ManifestOf(expected, 4));
    const TreeComparison compared =
        CompareTreeWithManifest(platform, source, ManifestOf(expected, 4), 5, true);
    EXPECT_EQ(compared.fingerprint, expected.fingerprint);
    EXPECT_EQ(compared.total, 0u);
    EXPECT_EQ(compared.crcs, ComputeTreeCrcs(one, source).files);
    const std::string target = dir / ("t" + std::to_string(processors));
    fs::create_directories(target);
    ASSERT_EQ(WriteFingerprintAndManifest(platform, source, target, 4), 0);
    EXPECT_EQ(ReadFile(ManifestFilePath(target)), formatted);
    EXPECT_EQ(ReadFile(target + "/fgprint.txt"), std::to_string(expected.fingerprint));
  }
}

TEST_F(TreeManifestTest, WritesTheManifestBesideAnUnchangedFingerprint) {
  Write("digits", "123456789");
  Write("sub/fgprint.txt", "x");
  for (std::optional<int> version : {std::optional<int>(), std::optional<int>(9)}) {
    SCOPED_TRACE(version.value_or(-1));
    ASSERT_EQ(WriteFingerprintAndManifest(SystemPlatform(), source, source, version), 0);
    // The number does not move: the manifest's name holds fgprint.txt, so it counts in nothing.
    EXPECT_EQ(ReadFile(source + "/fgprint.txt"), "3421780262");
    EXPECT_EQ(CheckFingerprint(SystemPlatform(), source), FingerprintVerdict::kMatch);
    Manifest manifest;
    ASSERT_EQ(ReadManifestFile(SystemPlatform(), source, &manifest), "");
    EXPECT_EQ(manifest.version, version);
    EXPECT_EQ(manifest.fingerprint, 3421780262u);
    EXPECT_EQ(PathsOf(manifest.entries), (std::vector<std::string>{"digits", "sub/fgprint.txt"}));
    EXPECT_EQ(manifest.entries.EntryAt(0).hash, HashBytes("123456789"));
    EXPECT_TRUE(CompareWithManifest(ScanTree(SystemPlatform(), source), manifest).empty());
    EXPECT_EQ(FilesBelow(source),
              (std::vector<std::string>{"digits", "fgprint.txt", "fgprint.txt.manifest",
                                        "sub/fgprint.txt"}));
  }
}

TEST_F(TreeManifestTest, AReadOnlyFileOfTheTwoIsRefusedBeforeEitherIsWritten) {
  Write("a", "a");
  for (const char* readOnly : {"fgprint.txt", "fgprint.txt.manifest"}) {
    SCOPED_TRACE(readOnly);
    const std::string target = dir / (std::string("t-") + readOnly);
    WriteFile(target + "/fgprint.txt", "old");
    WriteFile(target + "/fgprint.txt.manifest", "old");
    fs::permissions(target + "/" + readOnly, fs::perms(0444));
    std::string failed;
    EXPECT_EQ(WriteFingerprintAndManifest(SystemPlatform(), source, target, 1, &failed),
              SystemPlatform().errors().accessDenied);
    EXPECT_EQ(failed, target + testing::kSeparator + readOnly);
    EXPECT_EQ(ReadFile(target + "/fgprint.txt"), "old");
    EXPECT_EQ(ReadFile(target + "/fgprint.txt.manifest"), "old");
    EXPECT_EQ(FilesBelow(target),
              (std::vector<std::string>{"fgprint.txt", "fgprint.txt.manifest"}));
    fs::permissions(target + "/" + readOnly, fs::perms(0644));
  }
}

// Both files are written, then the manifest and last the fingerprint file put in place: a
// failure anywhere leaves the old fingerprint file and no scratch file.
TEST_F(TreeManifestTest, AFailedWriteLeavesTheOldFileAndNoScratchFile) {
  Write("a", "a");
  const std::string target = dir / "t";
  const ErrorCode noSpace = SystemPlatform().errors().noSpace;
  static const struct {
    CallKind kind;
    int call;
    const char* failed;
    const char* manifest;
  } cases[] = {
      {CallKind::kWrite, 1, "fgprint.txt", "old"},
      {CallKind::kWrite, 2, "fgprint.txt.manifest", "old"},
      {CallKind::kRename, 1, "fgprint.txt.manifest", "old"},
      {CallKind::kRename, 2, "fgprint.txt", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failed);
    WriteFile(target + "/fgprint.txt", "old");
    WriteFile(target + "/fgprint.txt.manifest", "old");
    FaultInjectingPlatform platform(SystemPlatform());
    ScanTree(platform, source);
    const int before = platform.Count(c.kind);
    platform.Reset();
    platform.FailNth(c.kind, before + c.call, noSpace);
    std::string failed;
    EXPECT_EQ(WriteFingerprintAndManifest(platform, source, target, std::nullopt, &failed),
              noSpace);
    EXPECT_TRUE(platform.Faulted());
    EXPECT_EQ(failed, target + testing::kSeparator + c.failed);
    EXPECT_EQ(ReadFile(target + "/fgprint.txt"), "old");
    if (c.manifest == std::string("old")) {
      EXPECT_EQ(ReadFile(target + "/fgprint.txt.manifest"), "old");
    } else {
      // The new manifest names the new number, which the old fingerprint file refutes.
      Manifest manifest;
      ASSERT_EQ(ReadManifestFile(SystemPlatform(), target, &manifest), "");
      EXPECT_EQ(manifest.fingerprint, 3904355907u);
    }
    EXPECT_EQ(FilesBelow(target),
              (std::vector<std::string>{"fgprint.txt", "fgprint.txt.manifest"}));
  }
}

TEST_F(TreeManifestTest, ReadingSaysWhyAManifestCannotBeUsed) {
  Manifest manifest;
  const std::string path = source + testing::kSeparator + "fgprint.txt.manifest";
  EXPECT_EQ(ReadManifestFile(SystemPlatform(), source, &manifest).rfind("cannot read " + path, 0),
            0u);
  Write("fgprint.txt.manifest", "corvata-manifest 1\nhash blake2b-256\n");
  EXPECT_EQ(ReadManifestFile(SystemPlatform(), source, &manifest),
            path + ": line 3: no \"fingerprint <number>\" line");
}

// The cases that pass a CRC-32 fingerprint unnoticed, each against a manifest of the tree.
TEST_F(TreeManifestTest, ComparisonFindsWhatTheFingerprintMisses) {
  static const struct {
    const char* name;
    void (*change)(const std::string& s);
    std::vector<ManifestDifference> differences;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, {}},
      {"contents swapped",
       [](const std::string& s) {
         WriteFile(s + "/a.bat", "harmless\n");
         WriteFile(s + "/b.txt", "run-this\n");
       },
       {{Kind::kChanged, "a.bat"}, {Kind::kChanged, "b.txt"}}},
      {"a pair of equal files, an empty file, a rename",
       [](const std::string& s) {
         WriteFile(s + "/e1.bat", "evil\n");
         WriteFile(s + "/e2.bat", "evil\n");
         WriteFile(s + "/empty.cmd", "");
         fs::rename(s + "/b.txt", s + "/renamed.txt");
       },
       {{Kind::kMissing, "b.txt"},
        {Kind::kNotListed, "e1.bat"},
        {Kind::kNotListed, "e2.bat"},
        {Kind::kNotListed, "empty.cmd"},
        {Kind::kNotListed, "renamed.txt"}}},
      {"a file whose path holds fgprint.txt",
       [](const std::string& s) { WriteFile(s + "/evil-fgprint.txt.exe", "x"); },
       {{Kind::kNotListed, "evil-fgprint.txt.exe"}}},
      {"a longer file",
       [](const std::string& s) { WriteFile(s + "/a.bat", "run-this\n\n"); },
       {{Kind::kChanged, "a.bat"}}},
      {"a new top signature and fingerprint file",
       [](const std::string& s) {
         WriteFile(s + "/fgprint.txt.manifest.minisig", "x");
         WriteFile(s + "/fgprint.txt", "x");
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source);
    Write("vs.txt", "1\n");
    Write("a.bat", "run-this\n");
    Write("b.txt", "harmless\n");
    const Manifest manifest = ManifestOf(ScanTree(SystemPlatform(), source), 1);
    c.change(source);
    EXPECT_EQ(CompareWithManifest(ScanTree(SystemPlatform(), source), manifest), c.differences);
    const TreeComparison compared =
        CompareTreeWithManifest(SystemPlatform(), source, manifest, SIZE_MAX, false);
    EXPECT_EQ(compared.differences, c.differences);
    EXPECT_EQ(compared.total, c.differences.size());
  }
}

// A tree of more files than a batch (base/parallel_for.h) is compared a batch at a time: what
// differs in any batch, or at a batch's edge, or past the last file, is found, named in path
// order across the batches, the first kept and the rest counted.
TEST_F(TreeManifestTest, DifferencesInAnyBatchAreNamedByPathAndTheRestCounted) {
  const int files = 2 * static_cast<int>(kFilesABatch) + 10;
  auto name = [](int i) {
    std::string digits = std::to_string(i);
    return "f" + std::string(5 - digits.size(), '0') + digits;
  };
  for (int i = 0; i < files; ++i) Write(name(i), std::to_string(i));
  const Manifest manifest = ManifestOf(ScanTree(SystemPlatform(), source), 1);
  const int second = static_cast<int>(kFilesABatch);
  const int third = 2 * second;
  static const struct {
    const char* name;
    std::vector<int> changed;
    std::vector<int> removed;
    std::vector<const char*> added;
    std::vector<ManifestDifference> differences;
  } cases[] = {
      {"nothing", {}, {}, {}, {}},
      {"a file not listed, in the second batch", {}, {}, {"f05000a"},
       {{Kind::kNotListed, "f05000a"}}},
      {"an entry without its file, the first of the second batch", {}, {second}, {},
       {{Kind::kMissing, "f04096"}}},
      {"an entry without its file, after the last file", {}, {files - 1}, {},
       {{Kind::kMissing, "f08201"}}},
      {"a changed file, in the third batch", {third + 3}, {}, {}, {{Kind::kChanged, "f08195"}}},
      {"each kind, on both sides of each edge",
       {second - 1, third + 8},
       {second - 2, second + 1},
       {"f04096b", "f08191z", "g"},
       {{Kind::kMissing, "f04094"},
        {Kind::kChanged, "f04095"},
        {Kind::kNotListed, "f04096b"},
        {Kind::kMissing, "f04097"},
        {Kind::kNotListed, "f08191z"},
        {Kind::kChanged, "f08200"},
        {Kind::kNotListed, "g"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i : c.changed) Write(name(i), "changed " + std::to_string(i));
    for (int i : c.removed) fs::remove(source + "/" + name(i));
    for (const char* added : c.added) Write(added, "added");
    for (std::size_t kept : {SIZE_MAX, std::size_t{5}, std::size_t{0}}) {
      SCOPED_TRACE(kept);
      const TreeComparison compared =
          CompareTreeWithManifest(SystemPlatform(), source, manifest, kept, false);
      const std::size_t named = std::min(kept, c.differences.size());
      EXPECT_EQ(compared.differences,
                std::vector<ManifestDifference>(c.differences.begin(),
                                                c.differences.begin() + named));
      EXPECT_EQ(compared.total, c.differences.size());
    }
    EXPECT_EQ(CompareTreeWithManifest(SystemPlatform(), source, manifest, 5, true).crcs,
              ComputeTreeCrcs(SystemPlatform(), source).files);
    for (int i : c.changed) Write(name(i), std::to_string(i));
    for (int i : c.removed) Write(name(i), std::to_string(i));
    for (const char* added : c.added) fs::remove(source + "/" + added);
  }
}

// The entry of a listed path, found from the path the listing gives, and each file's digest
// as the scan reads it; an unreadable file has its error and leaves the others read.
TEST_F(TreeManifestTest, EntriesAreFoundByListedPathAndDigestsAreTheScansOwn) {
  Write("vs.txt", "1\n");
  Write("sub/a b.txt", "a b");
  Write("sub/fgprint.txt", "listed");
  const ScannedTree tree = ScanTree(SystemPlatform(), source);
  const Manifest manifest = ManifestOf(tree, 1);
  const std::string root = FullPathName(SystemPlatform(), source);
  const std::string sep(1, testing::kSeparator);
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    const std::string path(manifest.entries.PathAt(i));
    SCOPED_TRACE(path);
    const std::string full = testing::Native(root + "/" + path);
    EXPECT_EQ(FindManifestIndex(manifest, root, full), i);
    EXPECT_EQ(FindManifestEntry(manifest, root, full), &manifest.entries.RecordAt(i));
  }
  for (const std::string& full :
       {root + sep + "fgprint.txt", root + sep + "sub", root + sep + "nothing",
        testing::Native(dir / "elsewhere/vs.txt"), std::string("vs.txt")}) {
    EXPECT_EQ(FindManifestEntry(manifest, root, full), nullptr) << full;
    EXPECT_EQ(FindManifestIndex(manifest, root, full), std::nullopt) << full;
  }

  std::vector<std::string> paths;
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    paths.push_back(testing::Native(root + "/" + std::string(manifest.entries.PathAt(i))));
  }
  paths.push_back(root + sep + "missing");
  std::vector<ErrorCode> errors;
  const std::vector<FileDigest> digests = DigestOfEachFile(SystemPlatform(), paths, &errors);
  ASSERT_EQ(digests.size(), paths.size());
  for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
    EXPECT_EQ(errors[i], 0);
    EXPECT_TRUE(digests[i].Matches(manifest.entries.RecordAt(i))) << paths[i];
    std::uint32_t crc = 0;
    ASSERT_EQ(FileCrc32(SystemPlatform(), paths[i], &crc), 0);
    EXPECT_EQ(digests[i].crc, crc);
  }
  EXPECT_EQ(errors.back(), SystemPlatform().errors().notFound);
  EXPECT_FALSE(digests[0].Matches(manifest.entries.RecordAt(1)));
  FileDigest one;
  ASSERT_EQ(DigestOfFile(SystemPlatform(), paths[0], &one), 0);
  EXPECT_TRUE(one.Matches(manifest.entries.RecordAt(0)));
}

TEST(ManifestDifferenceTest, SaysThePathEscapedAndHow) {
  EXPECT_EQ(DescribeDifference({Kind::kMissing, "b.txt"}), "b.txt missing");
  EXPECT_EQ(DescribeDifference({Kind::kNotListed, "a\nb"}), "a\\nb not listed");
  EXPECT_EQ(DescribeDifference({Kind::kChanged, "sub/\x1b[2J"}), "sub/\\x1b[2J changed");
}

}  // namespace
}  // namespace corvata
