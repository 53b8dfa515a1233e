// The log on Windows: the fixed path of login scripts, and text-mode lines that end in CR LF.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "align/log_file.h"
#include "app/log_location.h"
#include "testing/special_platform.h"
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
class EnvironmentPlatform : public SpecialPlatform {
 public:
  explicit EnvironmentPlatform(std::map<std::string, std::string> env) {
    environmentGiven = true;
    environment = std::move(env);
  }
  ErrorCode MakeProtectedDirectory(const std::string& path) override {
    protectedMade.push_back(path);
    return SpecialPlatform::MakeProtectedDirectory(path);
  }
  // Wine keeps no access list where its file system has no room for one: who else may write
  // an entry is the test's word, an error where it says so.
  ErrorCode WritableByOthers(const std::string& path, bool* others) override {
    if (auto it = othersMayWrite.find(path); it != othersMayWrite.end()) {
      if (it->second < 0) return real().errors().accessDenied;
      *others = it->second != 0;
      return 0;
    }
    *others = false;
    return 0;
  }
  std::vector<std::string> protectedMade;
  std::map<std::string, int> othersMayWrite;  // 1: others may, 0: they may not, -1: an error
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

// A %ProgramData%\corvata that an ordinary user made before any administrator's run (or a state
// file there that such a user may write) would let that user reset what is remembered. It is
// passed over, and said; the run keeps the state in the running user's own place, so that
// making a directory stops no update.
TEST(RollbackStateLocationTest, AProgramDataPlaceThatOthersCanWriteIsPassedOverAndSaid) {
  TempDir dir;
  const std::string state = "\\corvata\\corvata-rollback.state";
  static const struct {
    const char* name;
    const char* changeable;  // below dir\pd, as WritableByOthers answers for it
    int others;
    bool stateFile;            // a state file is there already
    const char* localAppData;  // below dir; null: unset
    const char* said;          // PD and LA stand for dir\pd and dir\la
  } cases[] = {
      {"an open directory", "corvata", 1, false, "la",
       "Rollback state place PD\\corvata ignored: someone other than this user and the "
       "administrators can write it. The state is kept in LA\\corvata\\corvata-rollback.state "
       "instead."},
      {"an open state file", "corvata\\corvata-rollback.state", 1, true, "la",
       "Rollback state place PD\\corvata\\corvata-rollback.state ignored: someone other than "
       "this user and the administrators can write it. The state is kept in "
       "LA\\corvata\\corvata-rollback.state instead."},
      {"an access list that cannot be read", "corvata", -1, false, "la",
       "Rollback state place PD\\corvata ignored: someone other than this user and the "
       "administrators can write it. The state is kept in LA\\corvata\\corvata-rollback.state "
       "instead."},
      {"no place of the user's own", "corvata", 1, false, nullptr,
       "Rollback state place PD\\corvata ignored: someone other than this user and the "
       "administrators can write it."},
      {"a state file that only the administrators can write", "corvata\\corvata-rollback.state", 0,
       true, "la", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RemoveTree(dir / "pd");
    testing::RemoveTree(dir / "la");
    std::filesystem::create_directories(dir / "pd\\corvata");
    if (c.stateFile) testing::WriteFile(dir / ("pd" + state), "kept");
    std::map<std::string, std::string> env{{"ProgramData", dir / "pd"}};
    if (c.localAppData != nullptr) env["LOCALAPPDATA"] = dir / c.localAppData;
    EnvironmentPlatform platform(env);
    platform.othersMayWrite[dir / "pd\\" + c.changeable] = c.others;
    std::string note = "left from before";
    const std::string got = RollbackStateLocation(platform, &note);
    std::string said = c.said;
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"PD", dir / "pd"}, {"LA", dir / "la"}}) {
      for (std::size_t at; (at = said.find(name)) != std::string::npos;) {
        said.replace(at, name.size(), value);
      }
    }
    EXPECT_EQ(note, said);
    if (*c.said == '\0') {
      EXPECT_EQ(got, dir / ("pd" + state));
    } else if (c.localAppData != nullptr) {
      EXPECT_EQ(got, dir / ("la" + state));
    } else {
      EXPECT_EQ(got, "");
    }
    // Nothing in the place passed over is changed.
    EXPECT_EQ(testing::FilesBelow(dir / "pd\\corvata"),
              c.stateFile ? std::vector<std::string>{"corvata-rollback.state"}
                          : std::vector<std::string>{});
    if (c.stateFile) EXPECT_EQ(ReadFile(dir / ("pd" + state)), "kept");
  }
}

}  // namespace
}  // namespace corvata
