#include "app/alignment_app.h"

#include <gtest/gtest.h>

#include "align/log_file.h"
#include "ui/about_dialog.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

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
  void ShowDiagnostic(const std::string& text) override { messages.push_back({text, MessageIcon::kError}); }
  void PumpMessages() override {}
  bool StopRequested() override { return false; }
  std::vector<std::pair<std::string, MessageIcon>> messages;
};

// An application of the test's own, with its own option table, log and exit status.
struct TestApp {
  OptionTable options;
  LogFile log;
  int exitStatus = 0;
  AlignmentApp app{options, log, exitStatus};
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
    RecordingFrontEnd frontEnd;
    TestApp test;
    AlignmentApp& app = test.app;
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
}

TEST(AlignmentAppTest, HelpAndVersionAreAnsweredAndEndWith0) {
  const std::string version = std::string("corvata ") + CORVATA_PROJECT_VERSION + "\n";
  static const struct {
    std::vector<std::string> arguments;
    const char* shown;  // null: the version
  } cases[] = {
      {{"--help"}, kUsage},
      {{"--help", "-source", "a", "-target", "b"}, kUsage},
      {{"--version"}, nullptr},
      {{"--version", "-source", "a", "-target", "b"}, nullptr},
      {{"--version", "-h"}, kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RecordingFrontEnd frontEnd;
    TestApp test;
    test.app.Attach(SystemPlatform(), frontEnd, c.arguments);
    EXPECT_TRUE(test.app.InitInstance());
    EXPECT_EQ(test.app.ExitInstance(), 0);
    ASSERT_EQ(frontEnd.messages.size(), 1u);
    EXPECT_EQ(frontEnd.messages[0].first, c.shown != nullptr ? std::string(c.shown) : version);
    EXPECT_EQ(frontEnd.messages[0].second, MessageIcon::kInformation);
  }
}

TEST(AlignmentAppTest, VersionAndAboutBoxComeFromTheProjectVersion) {
  EXPECT_EQ(std::string(AlignmentApp::kVersionText),
            std::string("corvata ") + CORVATA_PROJECT_VERSION + "\n");
  EXPECT_EQ(std::string(AboutDialog::kText),
            std::string("corvata Version ") + CORVATA_PROJECT_VERSION_MAJOR_MINOR);
  EXPECT_STREQ(CORVATA_PROJECT_VERSION, "1.0.0");
  EXPECT_STREQ(AboutDialog::kText, "corvata Version 1.0");
}

TEST(AlignmentAppTest, VersionAndDryRunWantTheConsoleUnlessUsageIsAsked) {
  static const struct {
    std::vector<std::string> arguments;
    bool console;
  } cases[] = {
      {{"--version"}, true},
      {{"-dryrun", "-source", "a", "-target", "b"}, true},
      {{"-source", "a", "-target", "b"}, false},
      {{"--help"}, false},
      {{"--version", "-h"}, false},
      {{"-version"}, false},  // one minus: an option nothing reads
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    OptionTable options;
    options.Parse(c.arguments);
    EXPECT_EQ(AlignmentApp::WantsConsole(options), c.console);
  }
}

TEST(AlignmentAppTest, ExitInstanceReturnsExitStatus) {
  TestApp test;
  for (int status : {0, 1, 2, 3}) {
    test.exitStatus = status;
    EXPECT_EQ(test.app.ExitInstance(), status);
  }
}

TEST(AlignmentAppTest, EachOutcomeHasItsExitCode) {
  EXPECT_EQ(ExitCode(AlignmentOutcome::kOk), 0);
  EXPECT_EQ(ExitCode(AlignmentOutcome::kNotAligned), 1);
  EXPECT_EQ(ExitCode(AlignmentOutcome::kFingerprintMismatch), 2);
  EXPECT_EQ(ExitCode(AlignmentOutcome::kAborted), 3);
}

// An empty directory value and a front end without a progress window end as aborted runs:
// the outcome reaches the exit status through the application alone.
TEST(AlignmentAppTest, ARefusedWorkingModeEndsWithExitStatus3) {
  testing::TempDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-source", "", "-target", dir.path()},
        std::vector<std::string>{"-source", dir.path(), "-target", dir / "t"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    RecordingFrontEnd frontEnd;  // no progress window
    TestApp test;
    test.app.Attach(SystemPlatform(), frontEnd, arguments);
    EXPECT_FALSE(test.app.InitInstance());
    EXPECT_EQ(test.app.ExitInstance(), 3);
    EXPECT_EQ(test.exitStatus, 3);
    ASSERT_EQ(frontEnd.messages.size(), 1u);
    EXPECT_EQ(frontEnd.messages[0].second, MessageIcon::kError);
    EXPECT_FALSE(testing::PathExists(dir / "t"));
  }
}

// On Windows the command line arrives as one text: Tokenize splits it, quotes group words.
TEST(AlignmentAppTest, ACommandLineTextIsSplitAsTheSystemWritesIt) {
  static const struct {
    const char* commandLine;
    bool usage;
    const char* source;  // the value of -source afterwards; null: not given
  } cases[] = {
      {"-h", true, nullptr},
      {"\"-help\" -source x", true, "x"},
      {"-source \"C:\\my dir\\src\" -h", true, "C:\\my dir\\src"},
      {"-source C:\\my dir -h", true, "C:\\my"},
      {"-source \"\" -h", false, ""},  // an empty quoted text ends the line
      {"", false, nullptr},
      {"-source\t-h", false, nullptr},  // a tab does not separate
      {"  -source   a  ", false, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    RecordingFrontEnd frontEnd;
    TestApp test;
    AlignmentApp& app = test.app;
    app.AttachCommandLine(SystemPlatform(), frontEnd, c.commandLine);
    EXPECT_EQ(app.InitInstance(), c.usage);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(frontEnd.messages.size(), c.usage ? 1u : 0u);
    EXPECT_EQ(test.options.Lookup("source"), c.source ? c.source : OptionTable::kNotFound);
  }
  // Attaching a list afterwards drops the text.
  RecordingFrontEnd frontEnd;
  TestApp test;
  test.app.AttachCommandLine(SystemPlatform(), frontEnd, "-h");
  test.app.Attach(SystemPlatform(), frontEnd, {"-source", "a b"});
  EXPECT_FALSE(test.app.InitInstance());
  EXPECT_EQ(test.options.Lookup("source"), "a b");
}

}  // namespace
}  // namespace corvata
