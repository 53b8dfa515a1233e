#include "align/aligned_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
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

// Runs of pairs with other starts, one pair long too, a run's starts coming back after another's,
// and a run whose roots end alike: each pair, asked in any order, has its own run's starts.
TEST(AlignedListTest, KeepsEachRunOfStartsApart) {
  struct Run {
    const char* source;
    const char* target;
    int pairs;
  };
  const std::vector<Run> runs = {
      {"/s/", "/t/", 3},     {"C:\\src\\", "D:\\", 1}, {"/s/", "/t/", 4},
      {"/a/x/", "/b/x/", 2}, {"/s/", "/u/", 1},        {"/s/", "/t/", 5},
  };
  std::vector<AlignedPair> added;
  AlignedList list;
  for (const Run& run : runs) {
    for (int i = 0; i < run.pairs; ++i) {
      const std::string below = "d" + std::to_string(added.size() % 3) + "/f" + std::to_string(i);
      added.push_back({run.source + below, run.target + below});
      list.push_back(added.back());
    }
  }
  ASSERT_EQ(list.size(), added.size());
  // Last to first, then every third (wrapping): each run's boundaries met from both sides.
  for (std::size_t i = added.size(); i-- > 0;) EXPECT_EQ(list[i], added[i]) << i;
  for (std::size_t k = 0, i = 0; k < added.size(); ++k, i = (i + 7) % added.size()) {
    EXPECT_EQ(list.SourceAt(i), added[i].sourcePath) << i;
    EXPECT_EQ(list.TargetAt(i), added[i].targetPath) << i;
  }
  // Appended: the two lists' runs meet where the first ends and the second begins, alike or not.
  for (const AlignedPair& head : {AlignedPair{"/s/h", "/t/h"}, AlignedPair{"/q/h", "/r/h"}}) {
    AlignedList appended{head};
    appended.Append(list);
    AlignedList pushed{head};
    for (const AlignedPair& pair : added) pushed.push_back(pair);
    EXPECT_EQ(appended, pushed);
    ASSERT_EQ(appended.size(), added.size() + 1);
    EXPECT_EQ(appended[0], head);
    for (std::size_t i = 0; i < added.size(); ++i) EXPECT_EQ(appended[i + 1], added[i]) << i;
  }
  // A list whose one pair of another run differs is not equal, though its size and its pairs'
  // ends are.
  AlignedList other;
  for (std::size_t i = 0; i < added.size(); ++i) {
    // The run of one pair, from C: to D:, given the starts of the runs around it.
    const std::string below = added[i].targetPath.substr(3);
    other.push_back(i == 3 ? AlignedPair{"/s/" + below, "/t/" + below} : added[i]);
  }
  EXPECT_FALSE(other == list);
}

// A list made over a table of tails: its pairs are the two starts then each tail, in the table's
// order but the one held back last (at the front, inside, at the end, or none: beyond the table),
// also when the starts end alike or are one; pairs pushed or a list appended after it follow it,
// and a copy of it, or a list appended with it, has the same pairs.
TEST(AlignedListTest, AListOverATableHoldsItsTailsInOrderButTheOneHeldBackLast) {
  const std::vector<std::string> tails = {"/a", "/d/b", "", "/d/e/c", std::string("/\0\xff", 3),
                                          "/z"};
  const struct {
    const char* source;
    const char* target;
    std::size_t heldBack;
  } cases[] = {
      {"/s", "/t", SIZE_MAX},     {"/s", "/t", 0},     {"/s", "/t", 2}, {"/s", "/t", 5},
      {"/s", "/t", tails.size()}, {"/x/s", "/y/s", 3}, {"/s", "/s", 1}, {"C:\\src", "D:", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " " << c.target << " " << c.heldBack);
    PathTable table;
    for (const std::string& tail : tails) table.Add(tail);
    std::vector<AlignedPair> expected;
    for (std::size_t i = 0; i < tails.size(); ++i) {
      if (i != c.heldBack) expected.push_back({c.source + tails[i], c.target + tails[i]});
    }
    if (c.heldBack < tails.size()) {
      expected.push_back({c.source + tails[c.heldBack], c.target + tails[c.heldBack]});
    }
    AlignedList list = AlignedList::Over(std::move(table), c.source, c.target, c.heldBack);
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(list[i], expected[i]) << i;
      EXPECT_EQ(list.SourceAt(i), expected[i].sourcePath) << i;
      EXPECT_EQ(list.TargetAt(i), expected[i].targetPath) << i;
    }
    const AlignedList later{{"/s/n", "/t/n"}, {"/q/m", "/r/m"}};
    list.push_back({"/s/p", "/u/p"});
    list.Append(later);
    expected.push_back({"/s/p", "/u/p"});
    expected.insert(expected.end(), later.begin(), later.end());
    AlignedList pushed;
    for (const AlignedPair& pair : expected) pushed.push_back(pair);
    EXPECT_EQ(list, pushed);
    const AlignedList copy = list;
    EXPECT_EQ(copy, pushed);
    AlignedList appended{{"/h", "/t/h"}};
    appended.Append(list);
    ASSERT_EQ(appended.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(appended[i + 1], expected[i]) << i;
  }
  EXPECT_TRUE(AlignedList::Over(PathTable(), "/s", "/t", 0).empty());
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
