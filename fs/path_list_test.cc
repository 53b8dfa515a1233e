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

// Only a list whose every path starts with its root is all rooted (an empty one is too); taking
// its tails gives each path but the root, in order, and leaves the list empty.
TEST(PathListTest, GivesUpWhatFollowsTheRootOfEveryPath) {
  const struct {
    const char* root;
    std::vector<std::string> paths;
    bool rooted;
  } cases[] = {
      {"/s", {"/s/a", "/s/d/b", "/s/a"}, true},
      {"/s", {}, true},
      {"/s", {"/s/a", "/t/b"}, false},
      {"/s", {"/s/a", "/sx"}, true},  // a root is any text, as the list keeps it
      {"", {"/s/a"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    PathList list = PathList::Of(c.paths, c.root);
    EXPECT_EQ(list.root(), c.root);
    EXPECT_EQ(list.AllRooted(), c.rooted);
    if (!c.rooted) continue;
    const PathTable rests = list.TakeRests();
    ASSERT_EQ(rests.size(), c.paths.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      EXPECT_EQ(std::string(c.root) + std::string(rests[i]), c.paths[i]);
    }
    EXPECT_TRUE(list.empty());
    list.push_back(std::string(c.root) + "/again");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], std::string(c.root) + "/again");
  }
}

}  // namespace
}  // namespace corvata
