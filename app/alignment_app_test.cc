#include "app/alignment_app.h"

#include <gtest/gtest.h>

#include "app/globals.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::RunCorvata;
using testing::TempDir;

constexpr char kUsage[] =
    "Usare: corvata -source <sourcedir> -target <targetdir>\n"
    "Opzioni: -log  genera file di log\n"
    "Opzioni: -getfingerprint  genera il file fgprint.txt\n"
    "Opzioni: -checkfingerprint  verifica il file fgprint.txt\n"
    "Opzioni: -move  sposta i file\n";

TEST(AlignmentAppTest, UsageTextIsTheFiveLinesByteForByte) {
  EXPECT_STREQ(AlignmentApp::kUsageText, kUsage);
}

// A front end that records what start-up shows.
class RecordingFrontEnd : public FrontEnd {
 public:
  void ShowMessage(const std::string& text, MessageIcon icon) override {
    messages.push_back({text, icon});
  }
  void PumpMessages() override {}
  std::vector<std::pair<std::string, MessageIcon>> messages;
};

struct StartCase {
  std::vector<std::string> arguments;
  bool usage;
};

TEST(AlignmentAppTest, InitInstanceChoosesUsageOrSilentEnd) {
  const StartCase cases[] = {
      {{"-h"}, true},
      {{"-help", "-source", "x"}, true},
      {{"-x", "-h"}, true},
      {{"-h", "-source", "a", "-target", "b"}, true},
      {{}, false},
      {{"-Help"}, false},
      {{"-source", "a"}, false},
      {{"-target", "b", "-log"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    optionTable = OptionTable();
    exitStatus = 0;
    RecordingFrontEnd frontEnd;
    AlignmentApp app;
    app.Attach(SystemPlatform(), frontEnd, c.arguments);
    EXPECT_EQ(app.InitInstance(), c.usage);
    EXPECT_EQ(app.ExitInstance(), 0);
    if (c.usage) {
      ASSERT_EQ(frontEnd.messages.size(), 1u);
      EXPECT_EQ(frontEnd.messages[0].first, kUsage);
      EXPECT_EQ(frontEnd.messages[0].second, MessageIcon::kInformation);
    } else {
      EXPECT_TRUE(frontEnd.messages.empty());
    }
  }
  optionTable = OptionTable();
}

TEST(AlignmentAppTest, ExitInstanceReturnsExitStatus) {
  AlignmentApp app;
  for (int status : {0, 1, 2, 3}) {
    exitStatus = status;
    EXPECT_EQ(app.ExitInstance(), status);
  }
  exitStatus = 0;
}

// The built program: what a script calling it sees.
TEST(AlignmentAppTest, ProgramPrintsUsageOrNothingAndWritesNoLog) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  } cases[] = {
      {{"-h"}, kUsage},
      {{"-help", "-source", "x"}, kUsage},
      {{"-x", "-h"}, kUsage},
      {{}, ""},
      {{"-Help"}, ""},
      {{"-source", "a"}, ""},
      {{"-target", "b", "-log"}, ""},
      {{"-source", "a", "-log"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TempDir state;
    auto result = RunCorvata(c.arguments, {"XDG_STATE_HOME=" + state.path()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(testing::FilesBelow(state.path()).empty());
  }
}

}  // namespace
}  // namespace corvata
