// Where the log lives on a POSIX system: the XDG state directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "align/log_file.h"
#include "app/log_location.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;

// A platform whose environment the test sets; everything else is the real system.
class EnvironmentPlatform : public SpecialPlatform {
 public:
  explicit EnvironmentPlatform(std::map<std::string, std::string> env) {
    environmentGiven = true;
    environment = std::move(env);
  }
  // Root, who runs the tests in CI, may make any directory: the refusal is played.
  ErrorCode MakeDirectory(const std::string& path) override {
    return denyDirectories ? errors().accessDenied : SpecialPlatform::MakeDirectory(path);
  }

  bool denyDirectories = false;
};

TEST(LogLocationTest, DefaultPathFollowsXdgStateHomeAndCreatesIt) {
  TempDir dir;
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  } cases[] = {
      {{{"XDG_STATE_HOME", dir / "state/deep"}, {"HOME", dir / "home"}},
       dir / "state/deep/corvata.log"},
      {{{"XDG_STATE_HOME", ""}, {"HOME", dir / "home"}}, dir / "home/.local/state/corvata.log"},
      {{{"HOME", dir / "home2"}}, dir / "home2/.local/state/corvata.log"},
      // A relative XDG_STATE_HOME does not count.
      {{{"XDG_STATE_HOME", "state"}, {"HOME", dir / "home3"}}, dir / "home3/.local/state/corvata.log"},
      {{{"XDG_STATE_HOME", "state"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EnvironmentPlatform env(c.env);
    ErrorCode directoryError = -1;
    std::string got = LogLocation(env, &directoryError);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(directoryError, 0);
    if (!got.empty()) {
      EXPECT_TRUE(testing::PathExists(got.substr(0, got.rfind('/'))));
    }
  }
}

TEST(LogLocationTest, SaysWhyTheDirectoryCouldNotBeMade) {
  TempDir dir;
  testing::WriteFile(dir / "file", "in the way");
  static const struct {
    const char* state;
    bool denied;
    ErrorCode error;
  } cases[] = {
      {"state", true, EACCES},
      {"file/state", false, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EnvironmentPlatform env({{"XDG_STATE_HOME", dir / c.state}});
    env.denyDirectories = c.denied;
    ErrorCode directoryError = 0;
    EXPECT_EQ(LogLocation(env, &directoryError), dir / (std::string(c.state) + "/corvata.log"));
    EXPECT_EQ(directoryError, c.error);
    EXPECT_FALSE(testing::PathExists(dir / c.state));
  }
}

TEST(RollbackStateLocationTest, TheStateLivesBesideTheLog) {
  TempDir dir;
  testing::WriteFile(dir / "file", "in the way");
  static const struct {
    const char* state;  // XDG_STATE_HOME below dir; null: unset
    bool home;          // HOME set to dir/home
    const char* expected;
  } cases[] = {
      {"state/deep", true, "state/deep/corvata-rollback.state"},
      {nullptr, true, "home/.local/state/corvata-rollback.state"},
      {"file/state", true, ""},  // no directory can be made there
      {nullptr, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::map<std::string, std::string> env;
    if (c.state != nullptr) env["XDG_STATE_HOME"] = dir / c.state;
    if (c.home) env["HOME"] = dir / "home";
    EnvironmentPlatform platform(env);
    const std::string got = RollbackStateLocation(platform);
    if (*c.expected == '\0') {
      EXPECT_EQ(got, "");
      continue;
    }
    EXPECT_EQ(got, dir / c.expected);
    EXPECT_TRUE(testing::PathExists(got.substr(0, got.rfind('/'))));
    // The log of the same run is its neighbour.
    EXPECT_EQ(LogLocation(platform), got.substr(0, got.rfind('/')) + "/corvata.log");
  }
}

}  // namespace
}  // namespace corvata
