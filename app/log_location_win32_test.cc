// The log on Windows: the fixed path of login scripts, and text-mode lines that end in CR LF.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "align/log_file.h"
#include "app/log_location.h"
#include "platform/forwarding_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::ReadFile;
using testing::TempDir;

TEST(LogLocationTest, TheLogIsAtTheRootOfDriveC) {
  EXPECT_EQ(LogLocation(SystemPlatform()), "c:\\corvata.log");
  EXPECT_STREQ(kLogLineEnd, "\r\n");
}

TEST(LogLocationTest, EveryLineEndsWithCarriageReturnAndLineFeedTheLastOneToo) {
  TempDir dir;
  LogFile log;
  log.Open(SystemPlatform(), dir / "corvata.log", kLogLineEnd);
  ASSERT_TRUE(log.isOpen());
  log.Write(kLogAlignedSuccessfully, "C:\\t\\a.txt");
  log.Write(kLogFingerprintNotFound);
  // A line end inside a name stays an escape, never a line of its own.
  log.Write(kLogAddedToAlignedList, "C:\\t\\odd\r\nname");
  log.Close();
  EXPECT_EQ(ReadFile(dir / "corvata.log"),
            "C:\\t\\a.txt aligned successfully.\r\n"
            "Fingerprint file not found\r\n"
            "C:\\t\\odd\\x0D\\x0Aname added to aligned list.\r\n");
}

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
  ErrorCode MakeProtectedDirectory(const std::string& path) override {
    protectedMade.push_back(path);
    return real().MakeProtectedDirectory(path);
  }
  std::vector<std::string> protectedMade;

 private:
  std::map<std::string, std::string> env_;
};

TEST(RollbackStateLocationTest, ProgramDataWhenItCanBeWrittenElseTheUsersOwnPlace) {
  TempDir dir;
  testing::WriteFile(dir / "file", "in the way");
  // %ProgramData% itself is always there.
  std::filesystem::create_directories(dir / "pd");
  static const struct {
    const char* programData;  // below dir; null: unset
    const char* localAppData;
    const char* expected;
    bool madeProtected;
  } cases[] = {
      {"pd", "la", "pd\\corvata\\corvata-rollback.state", true},
      // Made already: used as it is.
      {"pd", "la", "pd\\corvata\\corvata-rollback.state", false},
      {"file", "la", "la\\corvata\\corvata-rollback.state", true},
      {nullptr, "la2", "la2\\corvata\\corvata-rollback.state", false},
      {nullptr, nullptr, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::map<std::string, std::string> env;
    if (c.programData != nullptr) env["ProgramData"] = dir / c.programData;
    if (c.localAppData != nullptr) env["LOCALAPPDATA"] = dir / c.localAppData;
    EnvironmentPlatform platform(env);
    const std::string got = RollbackStateLocation(platform);
    EXPECT_EQ(platform.protectedMade.size(), c.madeProtected ? 1u : 0u);
    if (*c.expected == '\0') {
      EXPECT_EQ(got, "");
      continue;
    }
    EXPECT_EQ(got, dir / c.expected);
    EXPECT_TRUE(testing::PathExists(got.substr(0, got.rfind('\\'))));
    EXPECT_EQ(testing::FilesBelow(got.substr(0, got.rfind('\\'))), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvata
