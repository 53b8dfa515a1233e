#include "fs/path_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace corvata {
namespace {

std::vector<std::string> Paths(const PathTable& table) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < table.size(); ++i) paths.emplace_back(table[i]);
  return paths;
}

TEST(PathTableTest, AnEmptyTableHasNothingToSort) {
  PathTable table;
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(table.SortedOrder().empty());
}

// Empty paths, zero bytes, bytes that are no UTF-8, paths longer than a block and enough paths
// to fill many blocks all come back as they went in, also after the table is moved.
TEST(PathTableTest, KeepsEveryPathByteForByte) {
  std::vector<std::string> added = {"", "a", std::string("z\0z", 3), "\xff\xfe/\x80", ""};
  added.push_back(std::string(300 * 1024, 'L'));  // longer than a block
  added.push_back("after the long one");
  added.push_back(std::string(256 * 1024, 'B'));  // exactly a block
  for (int i = 0; i < 50000; ++i)
    added.push_back("dir" + std::to_string(i % 97) + "/f" + std::to_string(i));
  PathTable table;
  for (const std::string& path : added) table.Add(path);
  ASSERT_EQ(table.size(), added.size());
  EXPECT_EQ(Paths(table), added);
  const std::string_view first = table[1];
  PathTable moved = std::move(table);
  EXPECT_EQ(Paths(moved), added);
  EXPECT_EQ(moved[1].data(), first.data());
  // A copy has bytes of its own: it outlives the table it was made from.
  PathTable copy;
  {
    const PathTable original = moved;
    copy = original;
    EXPECT_NE(copy[1].data(), original[1].data());
  }
  EXPECT_EQ(Paths(copy), added);
}

// Each path is found from where the one before it ends in its block: empty paths before the
// first block, right after a path of its own block and at a block's end, a path of its own
// first or last, and paths that just fit or just miss the end of a block.
TEST(PathTableTest, KeepsPathsAtEveryBlockBoundary) {
  constexpr std::size_t kBlock = 256 * 1024;
  const std::string big(kBlock + 1, 'G');
  const std::string half(kBlock / 2, 'h');
  const std::vector<std::vector<std::string>> cases = {
      {"", "", "a"},
      {big, "", "b", big},
      {"", big, "", "", big, ""},
      {half, half, "", "c", half, std::string(kBlock / 2 - 1, 'x'), "y", ""},
      {std::string(kBlock, 'F'), "", std::string(kBlock, 'F'), "z"},
      {"", ""},
  };
  for (const std::vector<std::string>& added : cases) {
    PathTable table;
    for (const std::string& path : added) table.Add(path);
    ASSERT_EQ(table.size(), added.size());
    EXPECT_EQ(Paths(table), added);
    std::vector<std::string> sorted = added;
    std::stable_sort(sorted.begin(), sorted.end());
    std::vector<std::string> byOrder;
    for (std::uint32_t i : table.SortedOrder()) byOrder.emplace_back(table[i]);
    EXPECT_EQ(byOrder, sorted);
  }
}

TEST(PathTableTest, SortsByUnsignedBytesAndKeepsTheOrderOfEqualPaths) {
  // '/' (0x2f) before '0', a high byte after every ASCII byte, a prefix before its longer path.
  const std::vector<std::string> added = {"b",     "a\xc3\xa9", "a/b", "a0",   "a",
                                          "a\x7f", "b",         "a-b", "\x01", ""};
  PathTable table;
  for (const std::string& path : added) table.Add(path);
  const std::vector<std::uint32_t> order = table.SortedOrder();
  std::vector<std::string> sorted;
  for (std::uint32_t i : order) sorted.emplace_back(table[i]);
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "\x01", "a", "a-b", "a/b", "a0", "a\x7f",
                                              "a\xc3\xa9", "b", "b"}));
  // The two "b": the one added first comes first.
  EXPECT_EQ(order[8], 0u);
  EXPECT_EQ(order[9], 6u);
}

}  // namespace
}  // namespace corvata
