#include "align/aligned_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvata {
namespace {

// Pairs of a run (two roots, either syntax), pairs whose paths share nothing, are equal, or
// where one is the other's end, and many pairs: each comes back as it was added, also from a
// copy and from a list it was appended to.
TEST(AlignedListTest, GivesBackEveryPairAsAdded) {
  std::vector<AlignedPair> added = {
      {"/s/a.txt", "/t/a.txt"},
      {"/s/d/b", "/t/d/b"},
      {"C:\\src\\x\\y.dll", "D:\\x\\y.dll"},
      {"/s/a", "/other"},
      {"", ""},
      {"/same", "/same"},
      {"/x/f", "/yy/x/f"},
      {"/yy/x/f", "/x/f"},
      {std::string("/s/\0\xff", 5), std::string("/t/\0\xff", 5)},
  };
  for (int i = 0; i < 20000; ++i) {
    added.push_back({"/share/d" + std::to_string(i % 37) + "/f" + std::to_string(i),
                     "/home/u/d" + std::to_string(i % 37) + "/f" + std::to_string(i)});
  }
  AlignedList list;
  for (const AlignedPair& pair : added) list.push_back(pair);
  ASSERT_EQ(list.size(), added.size());
  std::size_t i = 0;
  for (const AlignedPair& pair : list) {
    EXPECT_EQ(pair, added[i]) << i;
    EXPECT_EQ(list.SourceAt(i), added[i].sourcePath);
    EXPECT_EQ(list.TargetAt(i), added[i].targetPath);
    ++i;
  }
  const AlignedList copy = list;
  EXPECT_EQ(copy, list);
  AlignedList appended{{"/first", "/t/first"}};
  appended.Append(list);
  ASSERT_EQ(appended.size(), list.size() + 1);
  EXPECT_EQ(appended[0], (AlignedPair{"/first", "/t/first"}));
  EXPECT_EQ(appended[list.size()], added.back());
}

TEST(AlignedListTest, ListsDifferWhenAnyPairDoes) {
  const AlignedList list{{"/s/a", "/t/a"}, {"/s/b", "/t/b"}};
  EXPECT_EQ(list, (AlignedList{{"/s/a", "/t/a"}, {"/s/b", "/t/b"}}));
  EXPECT_FALSE(list == (AlignedList{{"/s/a", "/t/a"}, {"/s/b", "/t/c"}}));
  EXPECT_FALSE(list == (AlignedList{{"/s/a", "/t/a"}}));
  EXPECT_TRUE(AlignedList().empty());
}

}  // namespace
}  // namespace corvata
