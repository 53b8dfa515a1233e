#include "fs/path_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace corvata {
namespace {

// Paths with the root, without it, the root alone, one that only starts like it, an empty one
// and bytes of any kind all come back as added, in order, by index and by iteration.
TEST(PathListTest, GivesBackEveryPathAsAdded) {
  const std::vector<std::string> added = {
      "/s/a", "/s/d/b", "/s", "/sx/c", "", "/other/d", std::string("/s/\0z\xff", 6), "/s/a"};
  for (const std::string root : {"/s", "", "/s/a", "/nowhere"}) {
    SCOPED_TRACE(root);
    const PathList list = PathList::Of(added, root);
    ASSERT_EQ(list.size(), added.size());
    std::vector<std::string> iterated;
    for (const std::string& path : list) iterated.push_back(path);
    EXPECT_EQ(iterated, added);
    for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(list[i], added[i]);
  }
  EXPECT_TRUE(PathList("/s").empty());
}

// Paths with and without the root order as their whole texts do, a high byte after ASCII, a
// prefix before what extends it; equal paths keep their order.
TEST(PathListTest, ComparesAndSortsAsTheWholePathsWould) {
  const std::vector<std::string> added = {"/s/b",   "/s/a\xc3", "/s",  "/r/z", "/s/a",
                                          "/s/a/b", "/t",       "/s0", "",     "/s/b"};
  for (const std::string root : {"/s/", "/s", ""}) {
    SCOPED_TRACE(root);
    const PathList list = PathList::Of(added, root);
    std::vector<std::uint32_t> expected(added.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return added[a] < added[b]; });
    EXPECT_EQ(list.SortedOrder(), expected);
    for (std::size_t i = 0; i < added.size(); ++i) {
      for (const std::string& other : added) {
        const int want = added[i].compare(other);
        const int got = list.CompareWith(i, other);
        EXPECT_EQ(got < 0, want < 0) << added[i] << " vs " << other;
        EXPECT_EQ(got == 0, want == 0) << added[i] << " vs " << other;
      }
    }
  }
}

}  // namespace
}  // namespace corvata
