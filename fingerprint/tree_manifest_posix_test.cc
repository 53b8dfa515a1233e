// The modes a manifest records, which only a POSIX system keeps as bits.
#include <gtest/gtest.h>

#include <filesystem>

#include "fingerprint/tree_manifest.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;

TEST(TreeManifestModeTest, RecordsTheBitsTheCopyGives) {
  testing::TempDir dir;
  static const struct {
    const char* name;
    fs::perms mode;
    std::uint32_t recorded;
  } cases[] = {
      {"a", fs::perms(0644), 0644},   {"b", fs::perms(0755), 0755}, {"c", fs::perms(0400), 0400},
      {"d", fs::perms(06755), 0755},  // no set-user or set-group bit
      {"e", fs::perms(01777), 01777},
  };
  for (const auto& c : cases) {
    testing::WriteFile(dir / c.name, c.name);
    fs::permissions(dir / c.name, c.mode);
  }
  const ScannedTree tree = ScanTree(SystemPlatform(), dir.path());
  ASSERT_EQ(tree.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(tree.PathAt(i), cases[i].name);
    EXPECT_EQ(tree.records[i].mode, cases[i].recorded);
  }
}

TEST(TreeManifestModeTest, AFileNameWithABackslashOrLineFeedIsOneLevel) {
  testing::TempDir dir;
  testing::WriteFile(dir / "a\\b", "1");
  testing::WriteFile(dir / "c\nd", "2");
  const ScannedTree tree = ScanTree(SystemPlatform(), dir.path());
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.PathAt(0), "a\\b");
  EXPECT_EQ(tree.PathAt(1), "c\nd");
  Manifest read;
  ASSERT_EQ(ParseManifest(FormatManifest(ManifestOf(tree, 1)), &read), "");
  EXPECT_EQ(read.entries, ManifestOf(tree, 1).entries);
}

}  // namespace
}  // namespace corvata
