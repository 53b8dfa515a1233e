#include "fingerprint/manifest_entries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace corvata {
namespace {

ManifestEntry Entry(std::string path, std::uint64_t size, std::uint32_t mode = 0644) {
  return {path, HashBytes(path), size, mode};
}

TEST(ManifestEntriesTest, SortsWhatItIsGivenAndGivesBackEachEntryWhole) {
  // Bytes as unsigned: "\xc3" sorts after every ASCII letter, "B" before "a".
  const ManifestEntries entries{Entry("\xc3\xa9", 3), Entry("a/z", 2, 0755), Entry("B", 1),
                                Entry("a", 0, 04755)};
  ASSERT_EQ(entries.size(), 4u);
  const std::vector<ManifestEntry> expected = {Entry("B", 1), Entry("a", 0, 04755),
                                               Entry("a/z", 2, 0755), Entry("\xc3\xa9", 3)};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries.EntryAt(i), expected[i]) << i;
    EXPECT_EQ(entries.PathAt(i), expected[i].path);
    EXPECT_EQ(entries.RecordAt(i), (ManifestRecord{expected[i].hash, expected[i].size}));
    EXPECT_EQ(entries.ModeAt(i), expected[i].mode);
  }
}

TEST(ManifestEntriesTest, FindsEveryPathAndNoOther) {
  ManifestEntries entries;
  std::vector<std::string> paths;
  for (int i = 0; i < 1000; ++i) paths.push_back("d" + std::to_string(1000 + i * 2));
  for (const std::string& path : paths) entries.Append(Entry(path, path.size()));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ASSERT_EQ(entries.Find(paths[i]), i) << paths[i];
    // Between two listed paths, before the first and after the last: none.
    EXPECT_EQ(entries.Find("d" + std::to_string(1001 + i * 2)), std::nullopt);
  }
  for (const char* missing : {"", "a", "d", "d0999", "d10000", "z"}) {
    EXPECT_EQ(entries.Find(missing), std::nullopt) << missing;
  }
  EXPECT_EQ(ManifestEntries().Find("d1000"), std::nullopt);
}

// A mode is kept as one of the kinds met, a byte an entry, until more kinds come than a byte
// tells: from then on every mode is kept whole, those before as well. Each reads back as given.
TEST(ManifestEntriesTest, EveryModeReadsBackBeforeAndPastTheKindsAByteTells) {
  ManifestEntries entries;
  std::vector<std::uint32_t> modes;
  for (std::uint32_t i = 0; i < 700; ++i) {
    // A few kinds again and again first, then a new kind each, then the first ones again.
    const std::uint32_t mode = i < 100 ? (i % 3 == 0 ? 0644 : i % 3 == 1 ? 0755 : 04700)
                                       : i < 500 ? i : (i % 2 == 0 ? 0644 : 0755);
    modes.push_back(mode & 07777);
    char path[16];
    std::snprintf(path, sizeof path, "f%04u", i);
    entries.Append(Entry(path, i, mode));
    if (i == 99 || i == 300 || i == 699) {
      for (std::size_t k = 0; k < modes.size(); ++k) ASSERT_EQ(entries.ModeAt(k), modes[k]) << k;
    }
  }
  EXPECT_EQ(entries.EntryAt(650).mode, 0644u);
}

TEST(ManifestEntriesTest, EqualOnlyWithTheSamePathsRecordsAndModes) {
  const ManifestEntries entries{Entry("a", 1), Entry("b", 2)};
  EXPECT_EQ(entries, (ManifestEntries{Entry("b", 2), Entry("a", 1)}));
  ManifestEntry otherHash = Entry("b", 2);
  otherHash.hash = HashBytes("other");
  const ManifestEntries unlike[] = {
      {Entry("a", 1)},
      {Entry("a", 1), Entry("c", 2)},
      {Entry("a", 1), Entry("b", 3)},
      {Entry("a", 1), otherHash},
      {Entry("a", 1), Entry("b", 2, 0600)},
  };
  for (const ManifestEntries& other : unlike) EXPECT_FALSE(entries == other);
}

}  // namespace
}  // namespace corvata
