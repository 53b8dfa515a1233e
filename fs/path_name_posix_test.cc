// Directory creation below a symbolic link, which only a POSIX system lets the tests make.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fs/path_name.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

TEST(MakeDirectoryTreeLinkTest, EndsWhenAParentIsThereButCannotHoldTheDirectory) {
  testing::TempDir dir;
  // The directories the code tries to make, below dir.
  SpecialPlatform platform;
  const std::string prefix = dir.path() + "/";
  std::vector<std::string> made;
  platform.Before("MakeDirectory",
                  [&](const std::string& path) { made.push_back(path.substr(prefix.size())); });
  // A dangling link counts as present, yet every creation below it lacks its parent: the retry
  // must not go on for ever.
  std::filesystem::create_directory_symlink(dir / "nowhere", dir / "link");
  EXPECT_NE(PathName::MakeDirectoryTree(platform, dir / "link/sub"), 0);
  EXPECT_EQ(made, (std::vector<std::string>{"link/sub", "link/sub"}));
  EXPECT_NE(PathName::MakeDirectoryTree(platform, dir / "link/sub/deeper/"), 0);
}

}  // namespace
}  // namespace corvata
