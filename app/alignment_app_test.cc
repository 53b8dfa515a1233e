#include "app/alignment_app.h"

#include <gtest/gtest.h>

#include "app/globals.h"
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
    optionTable = OptionTable();
    exitStatus = 0;
    RecordingFrontEnd frontEnd;
    AlignmentApp app;
    app.AttachCommandLine(SystemPlatform(), frontEnd, c.commandLine);
    EXPECT_EQ(app.InitInstance(), c.usage);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(frontEnd.messages.size(), c.usage ? 1u : 0u);
    EXPECT_EQ(optionTable.Lookup("source"), c.source ? c.source : OptionTable::kNotFound);
  }
  // Attaching a list afterwards drops the text.
  optionTable = OptionTable();
  RecordingFrontEnd frontEnd;
  AlignmentApp app;
  app.AttachCommandLine(SystemPlatform(), frontEnd, "-h");
  app.Attach(SystemPlatform(), frontEnd, {"-source", "a b"});
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(optionTable.Lookup("source"), "a b");
  optionTable = OptionTable();
}

}  // namespace
}  // namespace corvata
