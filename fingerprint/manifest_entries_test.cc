#include "fingerprint/manifest_entries.h"

#include <gtest/gtest.h>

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
