// Directory creation below a symbolic link, which only a POSIX system lets the tests make.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fs/path_name.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

class MkdirRecorder : public ForwardingPlatform {
 public:
  MkdirRecorder() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode MakeDirectory(const std::string& path) override {
    made.push_back(path.substr(prefix.size()));
    return real().MakeDirectory(path);
  }
  std::string prefix;
  std::vector<std::string> made;
};

TEST(MakeDirectoryTreeLinkTest, EndsWhenAParentIsThereButCannotHoldTheDirectory) {
  testing::TempDir dir;
  MkdirRecorder platform;
  platform.prefix = dir.path() + "/";
  // A dangling link counts as present, yet every creation below it lacks its parent: the retry
  // must not go on for ever.
  std::filesystem::create_directory_symlink(dir / "nowhere", dir / "link");
  EXPECT_NE(PathName::MakeDirectoryTree(platform, dir / "link/sub"), 0);
  EXPECT_EQ(platform.made, (std::vector<std::string>{"link/sub", "link/sub"}));
  EXPECT_NE(PathName::MakeDirectoryTree(platform, dir / "link/sub/deeper/"), 0);
}

}  // namespace
}  // namespace corvata
