#include "align/staged_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvata {
namespace {

// Names of the run's form (leading zeros, every digit), of another start, of no such form at
// all, and empty: each comes back as it was kept, whatever came first.
TEST(StagedNamesTest, GivesBackEveryNameAsKept) {
  const std::vector<std::string> names = {".corvata-vm-42-00000000000000ff.tmp",
                                          ".corvata-vm-42-0123456789abcdef.tmp",
                                          ".corvata-vm-43-0123456789abcdef.tmp",
                                          ".corvata-vm-42-0123456789ABCDEF.tmp",
                                          ".corvata-vm-42-123.tmp",
                                          "plain",
                                          "",
                                          ".corvata-vm-42-ffffffffffffffff.tmp",
                                          "0123456789abcdef.tmp"};
  for (std::size_t first = 0; first < names.size(); ++first) {
    StagedNames kept;
    std::vector<std::string> added;
    for (std::size_t i = 0; i < names.size(); ++i) {
      added.push_back(names[(first + i) % names.size()]);
      EXPECT_EQ(kept.Add(added.back()), i);
    }
    ASSERT_EQ(kept.size(), names.size());
    for (std::uint32_t i = 0; i < added.size(); ++i) EXPECT_EQ(kept[i], added[i]) << first;
  }
}

}  // namespace
}  // namespace corvata
