#include "app/alignment_app.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "align/log_file.h"
#include "platform/forwarding_platform.h"
#include "testing/special_platform.h"
#include "tests/recording_front_end.h"
#include "tests/test_support.h"
#include "ui/about_dialog.h"
#include "ui/console/console_front_end.h"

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
  void ShowBox(const std::string& text, MessageIcon icon) override {
    messages.push_back({text, icon});
  }
  void ShowDiagnostic(const std::string& text) override {
    messages.push_back({text, MessageIcon::kError});
  }
  void PumpMessages() override {}
  bool StopRequested() override { return false; }
  bool PrintsMessages() const override { return prints; }
  std::vector<std::pair<std::string, MessageIcon>> messages;
  bool prints = false;
};

// A start-up of the test's own, as the entry point makes it: the options parsed once, a log of
// its own. Returns what the application returns, the exit code.
int Start(Platform& platform, FrontEnd& frontEnd, const OptionTable& options) {
  LogFile log;
  AlignmentApp app(platform, frontEnd, log);
  return app.Run(options);
}

int Start(FrontEnd& frontEnd, const std::vector<std::string>& arguments) {
  OptionTable options;
  options.Parse(arguments);
  return Start(SystemPlatform(), frontEnd, options);
}

struct StartCase {
  std::vector<std::string> arguments;
  bool usage;
};

TEST(AlignmentAppTest, RunChoosesUsageOrSilentEnd) {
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
    EXPECT_EQ(Start(frontEnd, c.arguments), 0);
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
      {{"--help"}, kUsage},          {{"--help", "-source", "a", "-target", "b"}, kUsage},
      {{"--version"}, nullptr},      {{"--version", "-source", "a", "-target", "b"}, nullptr},
      {{"--version", "-h"}, kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RecordingFrontEnd frontEnd;
    EXPECT_EQ(Start(frontEnd, c.arguments), 0);
    ASSERT_EQ(frontEnd.messages.size(), 1u);
    EXPECT_EQ(frontEnd.messages[0].first, c.shown != nullptr ? std::string(c.shown) : version);
    EXPECT_EQ(frontEnd.messages[0].second, MessageIcon::kInformation);
  }
}

// A box keeps to the five lines; where the text is printed, one more line names the options the
// five leave out.
TEST(AlignmentAppTest, PrintedUsageNamesEveryOptionTheFiveLinesLeaveOut) {
  for (const char* asked : {"-h", "-help", "--help"}) {
    SCOPED_TRACE(asked);
    RecordingFrontEnd frontEnd;
    frontEnd.prints = true;
    EXPECT_EQ(Start(frontEnd, {asked}), 0);
    ASSERT_EQ(frontEnd.messages.size(), 1u);
    EXPECT_EQ(frontEnd.messages[0].first, std::string(kUsage) + AlignmentApp::kMoreOptionsLine);
  }
  const std::string more = AlignmentApp::kMoreOptionsLine;
  EXPECT_EQ(more.find('\n'), more.size() - 1);
  // Each option is named in the one text or the other.
  auto names = [](const std::string& text, std::string_view name) {
    const std::string option = "-" + std::string(name);
    return text.find(option + " ") != std::string::npos ||
           text.find(option + "\n") != std::string::npos;
  };
  for (const std::string_view name : OptionTable::kNames) {
    EXPECT_NE(names(kUsage, name), names(more, name)) << name;
  }
  for (const auto& alias : OptionTable::kAliases) {
    EXPECT_NE(more.find("-" + std::string(alias[0])), std::string::npos) << alias[0];
  }
}

// Standard output that takes nothing (a full disk): what was to be read there is lost, and the
// program says so on standard error and ends with 3, as the system's own tools do.
class FullOutput : public ForwardingPlatform {
 public:
  FullOutput() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode Print(Stream stream, const std::string& text) override {
    if (stream == Stream::kOutput) return errors().noSpace;
    err += text;
    return 0;
  }
  bool IsTerminal(Stream) override { return false; }
  std::string err;
};

TEST(AlignmentAppTest, AFailedWriteToStandardOutputEndsWith3AndIsSaid) {
  testing::TempDir dir;
  testing::WriteFile(dir / "src/vs.txt", "1\n");
  const std::string src = dir / "src";
  const std::string dst = dir / "dst";
  static const struct {
    std::vector<std::string> arguments;  // "SRC" and "DST" stand for the directories
    int status;
  } cases[] = {
      {{"--version"}, 3},
      {{"-h"}, 3},
      {{"-dryrun", "-source", "SRC", "-target", "DST"}, 3},
      {{"-dryrun", "-getfingerprint", "-source", "SRC", "-target", "SRC"}, 3},
      {{"-source", "SRC", "-target", "DST"}, 0},  // nothing for standard output
      {{"-source", "SRC"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) {
      arguments.push_back(a == "SRC" ? src : a == "DST" ? dst : a);
    }
    FullOutput platform;
    ConsoleFrontEnd frontEnd(platform);
    OptionTable options;
    options.Parse(arguments);
    EXPECT_EQ(Start(platform, frontEnd, options), c.status);
    EXPECT_EQ(platform.err, c.status == 3
                                ? "corvata: write error: " +
                                      platform.DescribeError(platform.errors().noSpace) + "\n"
                                : "");
  }
}

// -nomsg keeps every box away, the usage's too: a front end that shows boxes says it on
// standard error instead, one diagnostic without the closing line end.
TEST(AlignmentAppTest, WithNomsgTheUsageIsNoBox) {
  for (bool nomsg : {false, true}) {
    SCOPED_TRACE(nomsg);
    testing::RecordingFrontEnd frontEnd;
    std::vector<std::string> arguments = {"-h"};
    if (nomsg) arguments.push_back("-nomsg");
    EXPECT_EQ(Start(frontEnd, arguments), 0);
    std::string usage = kUsage;
    usage.pop_back();
    EXPECT_EQ(frontEnd.calls,
              std::vector<std::string>{nomsg ? "diagnostic: " + usage : "info: " + usage + "\n"});
  }
}

TEST(AlignmentAppTest, VersionAndAboutBoxComeFromTheProjectVersion) {
  EXPECT_EQ(std::string(AlignmentApp::kVersionText),
            std::string("corvata ") + CORVATA_PROJECT_VERSION + "\n");
  EXPECT_EQ(std::string(AboutDialog::kText),
            std::string("corvata Version ") + CORVATA_PROJECT_SHOWN_VERSION);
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
      {{"-version"}, true},  // every option takes one minus sign or two
      {{"--dryrun", "-source", "a", "-target", "b"}, true},
      {{"-dry-run", "-source", "a", "-target", "b"}, true},
      {{"-n", "-source", "a", "-target", "b"}, true},
      {{"-Dryrun", "-source", "a", "-target", "b"}, false},
      {{"-n", "--help"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    OptionTable options;
    options.Parse(c.arguments);
    EXPECT_EQ(AlignmentApp::WantsConsole(options), c.console);
  }
}

// A run that aligns and one whose source does not match its fingerprint (-nomsg: no box): the
// working mode's outcome is what the application returns.
TEST(AlignmentAppTest, RunReturnsTheWorkingModesExitCode) {
  static const struct {
    const char* fingerprint;  // the source's fgprint.txt; null: none
    int status;
  } cases[] = {{nullptr, 0}, {"1", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    testing::TempDir dir;
    testing::WriteFile(dir / "src/vs.txt", "1\n");
    testing::WriteFile(dir / "src/a.txt", "alpha\n");
    if (c.fingerprint != nullptr) testing::WriteFile(dir / "src/fgprint.txt", c.fingerprint);
    ConsoleFrontEnd frontEnd(SystemPlatform());
    EXPECT_EQ(Start(frontEnd, {"-source", dir / "src", "-target", dir / "dst", "-nomsg"}),
              c.status);
    EXPECT_EQ(testing::PathExists(dir / "dst/a.txt"), c.status == 0);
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
    EXPECT_EQ(Start(frontEnd, arguments), 3);
    ASSERT_EQ(frontEnd.messages.size(), 1u);
    EXPECT_EQ(frontEnd.messages[0].second, MessageIcon::kError);
    EXPECT_FALSE(testing::PathExists(dir / "t"));
  }
}

// A limit below what a run needs at most ends it before anything is read, once, saying both
// numbers; one that allows it lets the run go on, whatever the tree's size.
TEST(AlignmentAppTest, TooFewOpenFilesEndTheRunBeforeAnythingIsRead) {
  testing::TempDir dir;
  testing::WriteFile(dir / "src/vs.txt", "1\n");
  testing::WriteFile(dir / "src/a.txt", "alpha\n");
  OptionTable options;
  options.Parse({"-source", dir / "src", "-target", dir / "dst", "-nomsg"});
  SpecialPlatform platform;
  platform.openFileLimit = 40;
  RecordingFrontEnd recording;
  EXPECT_EQ(Start(platform, recording, options), 3);
  EXPECT_FALSE(testing::PathExists(dir / "dst"));
  ASSERT_EQ(recording.messages.size(), 1u);
  const std::string& said = recording.messages[0].first;
  EXPECT_TRUE(said.starts_with("corvata needs ")) << said;
  EXPECT_TRUE(said.ends_with(
      " files open at once, but this process may open only 40 (ulimit -Hn); nothing was read."))
      << said;
  const std::uint64_t needed = std::stoull(said.substr(std::string("corvata needs ").size()));
  EXPECT_GE(needed, 64u);

  platform.openFileLimit = needed;
  ConsoleFrontEnd console(platform);
  EXPECT_EQ(Start(platform, console, options), 0);
  EXPECT_EQ(testing::ReadFile(dir / "dst/a.txt"), "alpha\n");
}

// On Windows the command line arrives as one text, which the entry point parses as it stands:
// Tokenize splits it, quotes group words.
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
    OptionTable options;
    options.Parse(std::string(c.commandLine));
    EXPECT_EQ(Start(SystemPlatform(), frontEnd, options), 0);
    EXPECT_EQ(frontEnd.messages.size(), c.usage ? 1u : 0u);
    EXPECT_EQ(options.Lookup("source"),
              c.source ? std::optional<std::string>(c.source) : std::nullopt);
  }
}

}  // namespace
}  // namespace corvata
