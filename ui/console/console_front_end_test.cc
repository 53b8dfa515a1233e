#include "ui/console/console_front_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "align/aligner.h"
#include "align/log_file.h"
#include "align/staged_run.h"
#include "fingerprint/fingerprint.h"
#include "platform/forwarding_platform.h"
#include "tests/run_tree.h"
#include "tests/test_support.h"
#include "ui/progress_view.h"
#include "testing/inline_copy_runner.h"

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
  std::size_t columns = Platform::kDefaultTerminalWidth;
  std::string out;
  std::vector<std::string> err;  // one entry per write
  ErrorCode outError = 0;        // what each write to standard output fails with; 0: none

  bool IsTerminal(Stream s) override { return s == Stream::kError && terminal_; }
  std::size_t TerminalWidth(Stream) override { return columns; }
  ErrorCode Print(Stream s, const std::string& t) override {
    if (s == Stream::kOutput) {
      if (outError != 0) return outError;
      out += t;
    } else {
      err.push_back(t);
    }
    return 0;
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

  // The alignment of src into dst in the console's view, as the alignment mode runs it.
  void Run(FakeConsole& console) {
    ConsoleFrontEnd frontEnd(console);
    AlignmentOptions options = tree.Options();
    LogFile closedLog;
    ASSERT_TRUE(frontEnd.OpenProgressView());
    outcome = Aligner(console, closedLog, frontEnd, testing::InlineCopyRunners).Run(options).outcome;
    frontEnd.CloseProgressView();
  }

  static std::string Draw(const std::string& label, std::size_t blanks = 0) {
    return "\r" + label + std::string(blanks, ' ');
  }
  static std::string Erase(std::size_t width) { return "\r" + std::string(width, ' ') + "\r"; }

  testing::RunTree tree;
  AlignedList list;
  AlignmentOutcome outcome = AlignmentOutcome::kAborted;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
};

const std::string kLabel = ProgressView::kLabelText;

TEST_F(ConsoleFrontEndTest, DrawsTheLabelAndItsDotsOnATerminalAndErasesThem) {
  WriteTree(12);
  FakeConsole console(true);
  const std::int64_t start = console.nowMs;
  Run(console);

  EXPECT_EQ(outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(FilesBelow(dst).size(), 12u);
  // The run starts as the line is drawn, then 12 pauses of 50 ms; the first dot at 500 ms.
  EXPECT_EQ(console.nowMs - start, 600);
  // The figures join the label at most every 250 ms: at 250 ms (5 files done), and with the
  // dot at 500 ms (9 done). The summary follows the erased line.
  const std::string at5 = kLabel + "  5/12 files, 5 B, about 1 s left";
  const std::string dotted = kLabel + ".  9/12 files, 9 B, about 1 s left";
  EXPECT_EQ(console.err,
            (std::vector<std::string>{Draw(kLabel), Draw(at5), Draw(dotted), Erase(dotted.size()),
                                      "Aligned 12 of 12 files, 0 not aligned, in 0.6 s.\n"}));
  EXPECT_EQ(console.out, "");
}

TEST_F(ConsoleFrontEndTest, FiguresAreRedrawnAtMostFourTimesASecondAndTheLineStaysNarrow) {
  WriteTree(100);
  FakeConsole console(true);
  console.msPerSleep = 20;  // 100 files in 2 s
  Run(console);
  ASSERT_EQ(FilesBelow(dst).size(), 100u);
  // 2 s: 8 redraws of the figures and 4 dots at most, besides the first drawing and the end.
  EXPECT_LE(console.err.size(), 1u + 8u + 4u + 2u);
  EXPECT_GE(console.err.size(), 6u);
}

TEST_F(ConsoleFrontEndTest, TheLineIsCutOneColumnShortOfTheTerminalsWidth) {
  // The widest line: the label with its dots and the figures, 54 characters or more.
  static const struct {
    std::size_t columns;
    std::size_t longest;
  } cases[] = {{30, 29}, {50, 49}, {20, 19}, {10, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    WriteTree(30);
    FakeConsole console(true);
    console.columns = c.columns;
    console.msPerSleep = 100;
    Run(console);
    std::size_t longest = 0;
    for (const auto& written : console.err) {
      if (written.empty() || written[0] != '\r') continue;  // the summary is a line of its own
      EXPECT_LE(written.size(), 1 + c.longest + 1) << written;
      // The text without the blanks that cover a longer line: its last character's place.
      const std::size_t last = written.find_last_not_of(" \r");
      if (last != std::string::npos) longest = std::max(longest, last);
    }
    EXPECT_EQ(longest, c.longest);
  }
  // A terminal wide enough takes the whole line.
  WriteTree(30);
  FakeConsole wide(true);
  wide.columns = 200;
  wide.msPerSleep = 100;
  Run(wide);
  bool whole = false;
  for (const auto& written : wide.err) {
    if (written.find("/30 files, ") != std::string::npos &&
        written.find(" s left") != std::string::npos) {
      whole = true;
    }
  }
  EXPECT_TRUE(whole);
}

TEST_F(ConsoleFrontEndTest, AnAbortedRunDrawsNothingBelowItsError) {
  WriteTree(12);
  FakeConsole console(true);
  console.msPerSleep = 100;
  int pumps = 0;
  // The fifth source goes as its turn comes: the run aborts.
  struct Pumping : AlignmentProgress {
    AlignmentProgress* inner = nullptr;
    std::function<void()> onPump;
    void PumpMessages() override {
      inner->PumpMessages();
      onPump();
    }
    bool StopRequested() override { return inner->StopRequested(); }
    void ShowMessage(const std::string& t, MessageIcon i) override { inner->ShowMessage(t, i); }
    void ShowDiagnostic(const std::string& t) override { inner->ShowDiagnostic(t); }
    void TransferStarting(std::size_t f, std::uint64_t b) override {
      inner->TransferStarting(f, b);
    }
    void FileDone(std::uint64_t b, bool a) override { inner->FileDone(b, a); }
    void WorkAborted() override { inner->WorkAborted(); }
    void WorkEnded(const AlignmentSummary& s) override { inner->WorkEnded(s); }
  } pumping;
  pumping.onPump = [&] {
    if (++pumps == 5) fs::remove(list[4].sourcePath);
  };
  ConsoleFrontEnd frontEnd(console);
  pumping.inner = &frontEnd;
  AlignmentOptions options = tree.Options();
  // The pairs the run will select, in its order.
  list = tree.Pairs();
  LogFile closedLog;
  ASSERT_TRUE(frontEnd.OpenProgressView());
  outcome = Aligner(console, closedLog, pumping, testing::InlineCopyRunners).Run(options).outcome;
  frontEnd.CloseProgressView();

  EXPECT_EQ(outcome, AlignmentOutcome::kAborted);
  auto error = std::find_if(console.err.begin(), console.err.end(), [](const std::string& e) {
    return e.rfind("Align error. Copy file ", 0) == 0;
  });
  ASSERT_NE(error, console.err.end());
  // Erased before the error, and after it only the summary.
  ASSERT_NE(error, console.err.begin());
  EXPECT_EQ((error - 1)->back(), '\r');
  EXPECT_EQ((error - 1)->find_first_not_of(" \r"), std::string::npos);
  ASSERT_EQ(console.err.end() - error, 2);
  EXPECT_EQ(*(error + 1), "Aligned 4 of 12 files, 0 not aligned, in 0.5 s.\n");
}

TEST_F(ConsoleFrontEndTest, ALabelThatStartsOverCoversTheLongerOne) {
  WriteTree(20);
  FakeConsole console(true);
  console.msPerSleep = 500;  // one dot per file
  Run(console);

  const std::string full = kLabel + std::string(18, '.');
  const std::string restarted = ProgressView::kRestartedLabelText;
  // The line with the longest label, then the one with the label started over: blanks cover
  // what the longer one left.
  auto longest = std::find_if(console.err.begin(), console.err.end(), [&](const std::string& e) {
    return e.rfind("\r" + full + "  ", 0) == 0;
  });
  ASSERT_NE(longest, console.err.end());
  ASSERT_NE(longest + 1, console.err.end());
  const std::string& next = *(longest + 1);
  EXPECT_EQ(next.rfind("\r" + restarted + "  ", 0), 0u) << next;
  EXPECT_EQ(next.size(), longest->size());
  EXPECT_EQ(next.back(), ' ');
  EXPECT_EQ(console.err.back(), "Aligned 20 of 20 files, 0 not aligned, in 10.0 s.\n");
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
    // The tree is compared as it is staged: once its last file is staged the line goes, and is
    // not drawn again below the mismatch nor left above the summary.
    if (terminal) {
      expected = {Draw(kLabel), Erase(kLabel.size()), "Data corrupted!\n",
                  "Aligned 0 of 0 files, 0 not aligned, in 0.2 s.\n"};
    }
    EXPECT_EQ(console.err, expected);
    EXPECT_EQ(console.out, "");
  }
}

// A staged run says, on a terminal, when its checked tree starts to take its place: a line of its
// own, between the progress line and the summary; on a pipe nothing, like the summary.
TEST_F(ConsoleFrontEndTest, AStagedRunSaysOnATerminalThatItPutsItsFilesInPlace) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    testing::RemoveTree(dst);
    WriteTree(3);
    WriteFile(src + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), src)));
    FakeConsole console(terminal);
    Run(console);
    EXPECT_EQ(outcome, AlignmentOutcome::kOk);
    const auto putting = std::find(console.err.begin(), console.err.end(),
                                   PuttingInPlaceText(FilesBelow(src).size()) + "\n");
    EXPECT_EQ(putting != console.err.end(), terminal);
    if (terminal && putting != console.err.end()) {
      EXPECT_EQ(console.err.back().rfind("Aligned ", 0), 0u);
      EXPECT_LT(putting - console.err.begin(), static_cast<long>(console.err.size()) - 1);
    }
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

TEST_F(ConsoleFrontEndTest, ControlsAndInvalidBytesAreEscapedAndOnlyMessagesKeepTheirLines) {
  static const struct {
    MessageIcon icon;
    std::string text;
    std::string out;
    std::string err;
  } cases[] = {
      {MessageIcon::kInformation, "copy /s/a\nb -> /t/a\nb\n", "copy /s/a\nb -> /t/a\nb\n", ""},
      {MessageIcon::kInformation, "copy /s/\x1b[2J\xff", "copy /s/\\x1B[2J\\xFF\n", ""},
      {MessageIcon::kError, "unknown option\nusage\x1b[1m\n", "",
       "unknown option\nusage\\x1B[1m\n"},
      {MessageIcon::kError, "C:\\t\\gi\xc3\xa0\xc2\x9b", "", "C:\\t\\gi\xc3\xa0\\xC2\\x9B\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeConsole console(false);
    ConsoleFrontEnd frontEnd(console);
    frontEnd.ShowMessage(c.text, c.icon);
    std::string err;
    for (const auto& e : console.err) err += e;
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(err, c.err);
  }
  FakeConsole console(false);
  ConsoleFrontEnd frontEnd(console);
  frontEnd.ShowDiagnostic("Align error. Copy file /s/\x1b]0;x\x07\r\n: source not found.\n");
  EXPECT_EQ(console.err,
            std::vector<std::string>{
                "Align error. Copy file /s/\\x1B]0;x\\x07\\x0D\\x0A: source not found.\n"});
}

TEST_F(ConsoleFrontEndTest, DiagnosticsGoToStandardError) {
  FakeConsole console(false);
  ConsoleFrontEnd frontEnd(console);
  frontEnd.ShowDiagnostic("Align error. Copy file /s/a: source not found.");
  EXPECT_EQ(console.err,
            std::vector<std::string>{"Align error. Copy file /s/a: source not found.\n"});
}

// The first write to standard output that failed is kept for the exit status; standard error
// has nowhere to report its own, and a later success does not wipe it.
TEST_F(ConsoleFrontEndTest, RemembersTheFirstFailedWriteToStandardOutput) {
  static const struct {
    const char* what;
    std::vector<ErrorCode> outErrors;  // what each message fails with on standard output
    MessageIcon icon;
    ErrorCode remembered;
  } cases[] = {
      {"none failed", {0, 0}, MessageIcon::kInformation, 0},
      {"a full disk", {ENOSPC}, MessageIcon::kInformation, ENOSPC},
      {"the first of two", {EIO, ENOSPC}, MessageIcon::kInformation, EIO},
      {"then a success", {ENOSPC, 0}, MessageIcon::kInformation, ENOSPC},
      {"errors go to standard error", {ENOSPC}, MessageIcon::kError, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeConsole console(false);
    ConsoleFrontEnd frontEnd(console);
    EXPECT_TRUE(frontEnd.PrintsMessages());
    for (ErrorCode error : c.outErrors) {
      console.outError = error;
      frontEnd.ShowMessage("copy /s/a -> /t/a", c.icon);
    }
    EXPECT_EQ(frontEnd.OutputError(), c.remembered);
  }
}

}  // namespace
}  // namespace corvata
