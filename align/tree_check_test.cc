#include "align/tree_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "align/fingerprint_gate.h"
#include "fs/path_syntax.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

FileHash HashOf(int n) {
  FileHash hash{};
  hash[0] = static_cast<std::uint8_t>(n);
  hash[1] = static_cast<std::uint8_t>(n >> 8);
  return hash;
}

// The listed path of path (levels split by '/') below root, as the system writes it.
std::string Full(const std::string& root, std::string path) {
  std::replace(path.begin(), path.end(), '/', NativeSyntax().preferred);
  return JoinPath(root, path);
}

// A file of the tree as it was read: its path below the root, and what it holds.
struct ReadFile {
  std::string path;
  FileDigest digest;
};

// The tree compared file by file, in any order, says what the same tree read in full and
// compared at once says: the same differences named, in path order, the same count beyond them,
// the same fingerprint reasons.
TEST(TreeCheckTest, FoldingFileByFileSaysWhatTheWholeTreeSays) {
  const std::string root = JoinPath("base", "tree");
  Manifest manifest;
  for (int i = 0; i < 12; ++i) {
    manifest.entries.Append({"d/f" + std::to_string(10 + i), HashOf(i), 100u + i, 0644});
  }
  manifest.fingerprint = 7;
  // Each case: which entries' files are read (and how), which unlisted files are read.
  struct Case {
    const char* name;
    std::vector<int> changed;  // read, with another hash
    std::vector<int> missing;  // not read
    int unlisted = 0;          // files read that the manifest does not list
    std::uint32_t crcs = 7;    // what the read files' CRCs fold to
  };
  const Case cases[] = {
      {"the tree itself", {}, {}, 0},
      {"one changed", {3}, {}, 0},
      {"one missing, one added", {}, {5}, 1},
      {"more than are named", {0, 2, 4, 6}, {7, 9}, 3},
      {"files alone agree, the fingerprint does not", {}, {}, 0, 9},
  };
  std::mt19937 random(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ReadFile> read;
    for (int i = 0; i < 12; ++i) {
      if (std::find(c.missing.begin(), c.missing.end(), i) != c.missing.end()) continue;
      const bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
      read.push_back({manifest.entries.EntryAt(i).path,
                      {HashOf(changed ? 1000 + i : i), manifest.entries.EntryAt(i).size, 0}});
    }
    for (int u = 0; u < c.unlisted; ++u) read.push_back({"e/new" + std::to_string(u), {}});
    read.front().digest.crc = c.crcs;
    ScannedTree whole;
    whole.fingerprint = c.crcs;
    std::vector<ReadFile> sorted = read;
    std::sort(sorted.begin(), sorted.end(),
              [](const ReadFile& a, const ReadFile& b) { return a.path < b.path; });
    for (const ReadFile& file : sorted) {
      whole.Append(file.path, {file.digest.hash, file.digest.size, file.digest.crc, 0, false});
    }
    const std::vector<std::string> expected = ManifestMismatchReasons(whole, manifest, 7u);

    std::shuffle(read.begin(), read.end(), random);
    TreeCheck check(root, 7u, &manifest);
    for (const ReadFile& file : read) check.Fold(Full(root, file.path), file.digest);
    bool matches = false;
    EXPECT_EQ(check.Result(&matches), expected);
    EXPECT_EQ(matches, expected.empty());
  }
}

// Without a manifest only the fingerprint tells; what was folded is known as such.
TEST(TreeCheckTest, WithoutAManifestTheFingerprintAloneTellsAndFoldedFilesAreKnown) {
  const std::string root = "t";
  TreeCheck check(root, 5u, nullptr);
  check.Fold(JoinPath(root, "a"), {{}, 1, 4});
  check.Fold(JoinPath(root, "b"), {{}, 1, 1});
  EXPECT_TRUE(check.Folded(JoinPath(root, "a")));
  EXPECT_FALSE(check.Folded(JoinPath(root, "c")));
  check.Fold(JoinPath(root, "c"), {{}, 1, 2});  // after a question: known at the next
  EXPECT_TRUE(check.Folded(JoinPath(root, "c")));
  bool matches = true;
  EXPECT_TRUE(check.Result(&matches).empty());
  EXPECT_FALSE(matches) << "4 ^ 1 ^ 2 is not 5";
  TreeCheck right(root, 5u, nullptr);
  right.Fold(JoinPath(root, "a"), {{}, 1, 4});
  right.Fold(JoinPath(root, "b"), {{}, 1, 1});
  right.Result(&matches);
  EXPECT_TRUE(matches);
}

// With a manifest, what was folded is known of files it lists (by their entries), of files it
// does not list and of those it leaves out (by their keys), and not of a listed file never read:
// that one is missing, beside an unlisted one that was read.
TEST(TreeCheckTest, FoldedFilesAreKnownWhetherListedUnlistedOrLeftOut) {
  const std::string root = JoinPath("base", "tree");
  Manifest manifest;
  for (int i = 0; i < 6; ++i) {
    manifest.entries.Append({"d/f" + std::to_string(i), HashOf(i), 10u, 0644});
  }
  TreeCheck check(root, std::nullopt, &manifest);
  struct Case {
    std::string path;
    bool folded;
  };
  const Case cases[] = {
      {"d/f0", true},  {"d/f3", true},          {"d/f5", true},
      {"d/f1", false},  // listed, never read: missing
      {"e/new", true},  // not listed
      {"d/f0x", false}, {std::string(kFingerprintFileName), true},
  };
  for (const Case& c : cases) {
    if (!c.folded) continue;
    const int entry = c.path.starts_with("d/f") ? c.path.back() - '0' : -1;
    check.Fold(Full(root, c.path), {entry >= 0 ? HashOf(entry) : FileHash{}, 10u, 0});
  }
  for (int i : {2, 4}) check.Fold(Full(root, "d/f" + std::to_string(i)), {HashOf(i), 10u, 0});
  for (const Case& c : cases) {
    EXPECT_EQ(check.Folded(Full(root, c.path)), c.folded) << c.path;
  }
  EXPECT_FALSE(check.Folded(JoinPath("elsewhere", "d")));
  bool matches = true;
  const std::vector<std::string> reasons = check.Result(&matches);
  EXPECT_FALSE(matches);
  const std::string said = ::testing::PrintToString(reasons);
  EXPECT_NE(said.find("d/f1"), std::string::npos) << said;
  EXPECT_NE(said.find("e/new"), std::string::npos) << said;
  EXPECT_EQ(said.find("d/f0"), std::string::npos) << said;
  EXPECT_EQ(said.find(kFingerprintFileName), std::string::npos) << said;
}

}  // namespace
}  // namespace corvata
