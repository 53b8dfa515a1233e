// Where the log lives on a POSIX system: the XDG state directory.
#include <gtest/gtest.h>

#include <map>

#include "align/log_file.h"
#include "app/log_location.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;

// A platform whose environment the test sets; everything else is the real system.
class EnvironmentPlatform : public ForwardingPlatform {
 public:
  explicit EnvironmentPlatform(std::map<std::string, std::string> env)
      : ForwardingPlatform(SystemPlatform()), env_(std::move(env)) {}
  std::optional<std::string> Environment(const std::string& name) override {
    auto it = env_.find(name);
    if (it == env_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> env_;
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
    std::string got = LogLocation(env);
    EXPECT_EQ(got, c.expected);
    if (!got.empty()) {
      EXPECT_TRUE(testing::PathExists(got.substr(0, got.rfind('/'))));
    }
  }
}

}  // namespace
}  // namespace corvata
