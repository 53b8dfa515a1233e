#include "ui/console/console_front_end.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "align/alignment_run.h"
#include "align/log_file.h"
#include "platform/forwarding_platform.h"
#include "tests/run_tree.h"
#include "tests/test_support.h"
#include "ui/progress_dialog.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::TempDir;
using testing::WriteFile;

// A console whose standard error may be a terminal, whose output is recorded, and whose clock
// moves only when the program sleeps: each pause of the transfer is worth msPerSleep.
class FakeConsole : public ForwardingPlatform {
 public:
  explicit FakeConsole(bool terminal) : ForwardingPlatform(SystemPlatform()), terminal_(terminal) {}

  std::int64_t msPerSleep = -1;  // -1: as long as asked
  std::int64_t nowMs = 1000;
  std::string out;
  std::vector<std::string> err;  // one entry per write

  bool IsTerminal(Stream s) override { return s == Stream::kError && terminal_; }
  void Print(Stream s, const std::string& t) override {
    if (s == Stream::kOutput) {
      out += t;
    } else {
      err.push_back(t);
    }
  }
  std::int64_t MonotonicMillis() override { return nowMs; }
  void Sleep(std::chrono::milliseconds d) override {
    nowMs += msPerSleep < 0 ? d.count() : msPerSleep;
  }

 private:
  bool terminal_;
};

class ConsoleFrontEndTest : public ::testing::Test {
 protected:
  void WriteTree(int files) { tree.Write(files); }

  // The window with an alignment of src into dst as its work, as start-up runs it.
  int Run(FakeConsole& console) {
    ConsoleFrontEnd frontEnd(console);
    ProgressDialog dialog([&](AlignmentProgress& progress) {
      AlignmentJob job = tree.Job(console);
      AlignedList list;
      LogFile closedLog;
      outcome = RunAlignment(console, closedLog, progress, job, list, false).outcome;
    });
    return dialog.DoModal(frontEnd);
  }

  static std::string Draw(const std::string& label, std::size_t blanks = 0) {
    return "\r" + label + std::string(blanks, ' ');
  }
  static std::string Erase(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

  testing::RunTree tree;
  AlignmentOutcome outcome = AlignmentOutcome::kAborted;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
};

const std::string kLabel = ProgressDialog::kLabelText;

TEST_F(ConsoleFrontEndTest, DrawsTheLabelAndItsDotsOnATerminalAndErasesThem) {
  WriteTree(12);
  FakeConsole console(true);
  const std::int64_t start = console.nowMs;
  EXPECT_EQ(Run(console), ProgressDialog::kResultOk);

  EXPECT_EQ(outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(FilesBelow(dst).size(), 12u);
  // 50 ms to the run, then 12 pauses of 50 ms: timer 2 ticks at 550 ms.
  EXPECT_EQ(console.nowMs - start, 650);
  EXPECT_EQ(console.err,
            (std::vector<std::string>{Draw(kLabel), Draw(kLabel + "."), Erase(kLabel.size() + 1)}));
  EXPECT_EQ(console.out, "");
}

TEST_F(ConsoleFrontEndTest, ALabelThatStartsOverCoversTheLongerOne) {
  WriteTree(20);
  FakeConsole console(true);
  console.msPerSleep = 500;  // one tick of timer 2 per file
  Run(console);

  const std::string full = kLabel + std::string(18, '.');
  const std::string restarted = ProgressDialog::kRestartedLabelText;
  ASSERT_GE(console.err.size(), 21u);
  EXPECT_EQ(console.err[18], Draw(full));
  EXPECT_EQ(console.err[19], Draw(restarted, full.size() - restarted.size()));
  EXPECT_EQ(console.err[20], Draw(restarted + "."));
  EXPECT_EQ(console.err.back(), Erase(restarted.size() + 1));
}

TEST_F(ConsoleFrontEndTest, DrawsNothingWhenStandardErrorIsNoTerminal) {
  WriteTree(12);
  FakeConsole console(false);
  Run(console);
  EXPECT_EQ(FilesBelow(dst).size(), 12u);
  EXPECT_TRUE(console.err.empty());
  EXPECT_EQ(console.out, "");
}

TEST_F(ConsoleFrontEndTest, MessagesTakeTheLineAwayAndPutItBack) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    WriteTree(2);
    WriteFile(src + "/fgprint.txt", "1");
    FakeConsole console(terminal);
    Run(console);

    EXPECT_EQ(outcome, AlignmentOutcome::kFingerprintMismatch);
    std::vector<std::string> expected = {"Data corrupted!\n"};
    if (terminal) {
      expected = {Draw(kLabel), Erase(kLabel.size()), "Data corrupted!\n", Draw(kLabel),
                  Erase(kLabel.size())};
    }
    EXPECT_EQ(console.err, expected);
    EXPECT_EQ(console.out, "");
  }
}

TEST_F(ConsoleFrontEndTest, OutsideTheWindowMessagesArePlainLines) {
  static const struct {
    MessageIcon icon;
    const char* text;
    const char* out;
    const char* err;
  } cases[] = {
      {MessageIcon::kInformation, "usage\nline 2\n", "usage\nline 2\n", ""},
      {MessageIcon::kInformation, "no line end", "no line end\n", ""},
      {MessageIcon::kError, "Empty source or target directory.", "",
       "Empty source or target directory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeConsole console(true);
    ConsoleFrontEnd frontEnd(console);
    frontEnd.ShowMessage(c.text, c.icon);
    std::string err;
    for (const auto& e : console.err) err += e;
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

TEST_F(ConsoleFrontEndTest, DiagnosticsGoToStandardError) {
  FakeConsole console(false);
  ConsoleFrontEnd frontEnd(console);
  frontEnd.ShowDiagnostic("Align error. Copy file /s/a: source not found.");
  EXPECT_EQ(console.err,
            std::vector<std::string>{"Align error. Copy file /s/a: source not found.\n"});
}

}  // namespace
}  // namespace corvata
