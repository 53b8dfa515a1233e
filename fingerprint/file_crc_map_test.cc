#include "fingerprint/file_crc_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvata {
namespace {

// Added in any order, paths below the root and beside it come back sorted by their bytes and
// are found by their whole text; a path given twice keeps its first CRC; what is not there is
// not found, nor is a mere prefix of a path.
TEST(FileCrcMapTest, FindsEachPathAndKeepsThemInOrder) {
  PathList paths("/s");
  std::vector<std::uint32_t> crcs;
  const std::vector<std::pair<std::string, std::uint32_t>> added = {
      {"/s/z", 1}, {"/s/a/b", 2}, {"/other/x", 3}, {"/s/a", 4}, {"/s/z", 5}, {"/s/\xc3\xa9", 6}};
  for (const auto& [path, crc] : added) {
    paths.push_back(path);
    crcs.push_back(crc);
  }
  const FileCrcMap map(std::move(paths), std::move(crcs));
  const std::vector<std::pair<std::string, std::uint32_t>> sorted = {
      {"/other/x", 3}, {"/s/a", 4}, {"/s/a/b", 2}, {"/s/z", 1}, {"/s/\xc3\xa9", 6}};
  ASSERT_EQ(map.size(), sorted.size());
  std::vector<std::pair<std::string, std::uint32_t>> iterated(map.begin(), map.end());
  EXPECT_EQ(iterated, sorted);
  for (const auto& [path, crc] : sorted) EXPECT_EQ(map.Find(path), crc) << path;
  for (const char* missing : {"/s", "/s/", "/s/a/", "/s/y", "", "/t/z"}) {
    EXPECT_FALSE(map.Find(missing).has_value()) << missing;
  }
  // The files below a directory follow its name with a separator.
  EXPECT_EQ(map.PathAt(map.LowerBound("/s/a/")), "/s/a/b");
  EXPECT_EQ(map.LowerBound("/s/\xff"), map.size());
  EXPECT_EQ(
      map,
      (FileCrcMap{{"/s/a/b", 2}, {"/s/a", 4}, {"/other/x", 3}, {"/s/\xc3\xa9", 6}, {"/s/z", 1}}));
  EXPECT_FALSE(map == (FileCrcMap{{"/s/a", 4}}));
  EXPECT_TRUE(FileCrcMap().empty());
}

}  // namespace
}  // namespace corvata
