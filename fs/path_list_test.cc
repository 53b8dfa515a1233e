#include "fs/path_list.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvata
