#include "ui/progress_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "align/aligner.h"
#include "align/log_file.h"
#include "tests/run_tree.h"
#include "tests/scripted_host.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::FilesBelow;
using testing::ScriptedHost;
using testing::SleeplessPlatform;
using testing::TempDir;
using testing::WriteFile;

const std::string kLabel = ProgressDialog::kLabelText;
const std::string kRestarted = ProgressDialog::kRestartedLabelText;

TEST(ProgressDialogLabelTest, DotsGrowToFortyCharactersThenStartOverBehindABlank) {
  ASSERT_EQ(kLabel.size(), 22u);
  ASSERT_EQ(kRestarted, kLabel + " ");
  static const struct {
    int ticks;
    std::string label;
  } cases[] = {
      {0, kLabel},      {1, kLabel + "."},      {18, kLabel + std::string(18, '.')},
      {19, kRestarted}, {20, kRestarted + "."}, {36, kRestarted + std::string(17, '.')},
      {37, kRestarted}, {38, kRestarted + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    std::string label = kLabel;
    for (int i = 0; i < c.ticks; ++i) label = ProgressDialog::NextLabel(label);
    EXPECT_EQ(label, c.label);
  }
  std::string label = kLabel;
  for (int i = 0; i < 500; ++i) {
    label = ProgressDialog::NextLabel(label);
    ASSERT_LE(label.size(), ProgressDialog::kMaxLabelLength) << "tick " << i + 1;
  }
}

TEST(ProgressDialogLabelTest, ContinuesFromWhateverTheLabelShows) {
  static const struct {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "."},
      {"abc", "abc."},
      {std::string(39, 'x'), std::string(39, 'x') + "."},
      {std::string(40, 'x'), kRestarted},
      {std::string(45, 'x'), kRestarted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    EXPECT_EQ(ProgressDialog::NextLabel(c.before), c.after);
  }
}

// A whole modal run through the scripted window, with an alignment of a real tree as its work.
class ProgressDialogTest : public ::testing::Test {
 protected:
  void WriteTree(int files) { tree.Write(files); }

  // The work start-up hands the window: the alignment of src into dst, its outcome kept here.
  ProgressDialog::Work Alignment(bool noMessages = false) {
    return [this, noMessages](AlignmentProgress& progress) {
      AlignmentOptions options = tree.Options();
      // Each file is reported as soon as it is done, on the test's clock.
      options.overlapDiskWaits = false;
      options.noMessages = noMessages;
      result = Aligner(platform, log, progress).Run(options);
    };
  }

  int RunWindow(ScriptedHost& host, ProgressDialog& dialog) { return dialog.DoModal(host); }

  testing::RunTree tree;
  LogFile log;
  AlignmentResult result{AlignmentOutcome::kAborted, "never ran", {}};
  SleeplessPlatform platform{SystemPlatform()};
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
};

TEST_F(ProgressDialogTest, OpensWithTheAboutEntryTheIconAndTimer1) {
  for (bool hasMenu : {true, false}) {
    SCOPED_TRACE(hasMenu);
    ScriptedHost host;
    host.hasMenu = hasMenu;
    ProgressDialog dialog(Alignment());
    EXPECT_EQ(RunWindow(host, dialog), ProgressDialog::kResultOk);
    std::vector<std::string> opening(host.calls.begin(), host.calls.begin() + (hasMenu ? 6 : 5));
    std::vector<std::string> expected = {"open", "icon 128", "start 1 50", "tick 1", "stop 1"};
    if (hasMenu) expected.insert(expected.begin() + 1, "entry &Informazioni su corvata... 16");
    EXPECT_EQ(opening, expected);
    EXPECT_EQ(host.calls.back(), "end 1");
    // Timer 1 is due 50 ms after the window opened.
    EXPECT_EQ(host.nowMs, 50);
  }
}

TEST_F(ProgressDialogTest, RunStartsOnceEvenWhenItOutlastsTimer1) {
  WriteTree(6);
  ScriptedHost host;
  host.msPerPump = 200;  // every file takes four periods of timer 1
  ProgressDialog dialog(Alignment());
  RunWindow(host, dialog);

  EXPECT_EQ(host.CountCalls("stop 1"), 1);
  EXPECT_EQ(host.CountCalls("start 2"), 1);
  EXPECT_EQ(host.CountCalls("tick 1"), 1);
  EXPECT_EQ(host.CountCalls("reentered"), 0);
  EXPECT_EQ(host.CountCalls("end "), 1);
  EXPECT_EQ(host.pumps, 6);
  EXPECT_EQ(result.summary.selected, 6u);
  EXPECT_EQ(FilesBelow(dst).size(), 6u);
  EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
  // The dots moved on the pumps between the files: timer 2 started at 50 ms, the last pump came
  // at 1250 ms, two ticks.
  EXPECT_EQ(host.labels, (std::vector<std::string>{kLabel + ".", kLabel + ".."}));
}

TEST_F(ProgressDialogTest, BarAndLineFollowEachFileAndTheTimeLeftAppearsAfterThree) {
  WriteTree(6);
  ScriptedHost host;
  host.msPerPump = 300;  // a file takes 300 ms on the window's clock: 250 ms beyond its pause
  ProgressDialog dialog(Alignment());
  RunWindow(host, dialog);
  ASSERT_EQ(result.outcome, AlignmentOutcome::kOk);

  // As the transfer begins, then after each file.
  ASSERT_EQ(host.progress.size(), 7u);
  for (std::size_t i = 0; i < host.progress.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(host.progress[i].done, i);
    EXPECT_EQ(host.progress[i].total, 6u);
    EXPECT_EQ(host.progress[i].msLeft.has_value(), i >= 3);
    if (i >= 3) {
      EXPECT_EQ(*host.progress[i].msLeft, static_cast<std::int64_t>(6 - i) * 300);
    }
  }
  EXPECT_EQ(host.progress[0].bytesTotal, 1u + 5u);  // "1" and five times "x"
  EXPECT_EQ(host.progress[6].bytesDone, 6u);
  std::vector<std::string> lines;
  for (const auto& call : host.calls) {
    if (call.rfind("progress ", 0) == 0) lines.push_back(call.substr(9));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "0 of 6 files", "1 of 6 files", "2 of 6 files",
                       "3 of 6 files, about 1 s left", "4 of 6 files, about 1 s left",
                       "5 of 6 files, about 1 s left", "6 of 6 files, about 1 s left"}));
  // The run's summary reaches the window before it ends (its time is the platform's).
  const auto summary =
      std::find_if(host.calls.begin(), host.calls.end(), [](const std::string& call) {
        return call.rfind("summary: Aligned 6 of 6 files, 0 not aligned, in ", 0) == 0;
      });
  ASSERT_NE(summary, host.calls.end());
  EXPECT_EQ(*(summary + 1), "end 1");
}

TEST_F(ProgressDialogTest, TimeLeftCountsThePausesOfTheFilesLeft) {
  WriteTree(23);
  ScriptedHost host;
  host.msPerPump = 1000;  // 950 ms beyond each pause
  ProgressDialog dialog(Alignment());
  RunWindow(host, dialog);
  ASSERT_EQ(host.progress.size(), 24u);
  // After 3 files, 20 left: 20 x 50 ms + 20 x 950 ms.
  EXPECT_EQ(host.progress[3].msLeft, 20 * 50 + 20 * 950);
  EXPECT_EQ(WindowStatusLine(host.progress[3]), "3 of 23 files, about 20 s left");
  EXPECT_EQ(WindowStatusLine(host.progress[22]), "22 of 23 files, about 1 s left");
}

TEST_F(ProgressDialogTest, DotsGoOnBehindTheDataCorruptedBox) {
  for (bool noMessages : {false, true}) {
    SCOPED_TRACE(noMessages);
    WriteTree(2);
    WriteFile(src + "/fgprint.txt", "1");
    ScriptedHost host;
    host.msBoxOpen = 1600;
    ProgressDialog dialog(Alignment(noMessages));
    RunWindow(host, dialog);

    EXPECT_EQ(result.outcome, AlignmentOutcome::kFingerprintMismatch);
    EXPECT_EQ(host.CountCalls("error: Data corrupted!"), noMessages ? 0 : 1);
    EXPECT_EQ(host.label, noMessages ? kLabel : kLabel + "...");
    EXPECT_TRUE(FilesBelow(dst).empty());
  }
}

TEST_F(ProgressDialogTest, AboutCommandsOpenTheBoxOthersGetDefaultHandling) {
  static const struct {
    int command;
    const char* handled;
  } cases[] = {
      {0x10, "about"},           {0x11, "about"},           {0x1F, "about"},
      {0x00, "default 0"},       {0x0F, "default 15"},      {0x20, "default 32"},
      {0xF060, "default 61536"}, {0xF010, "default 61456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove_all(dst);
    WriteTree(3);
    ScriptedHost host;
    host.msBoxOpen = 1000;
    ProgressDialog dialog(Alignment());
    // The command arrives while the files are transferred, as the user's click would.
    host.onPump = [&](int pump) {
      if (pump == 2) dialog.OnSysCommand(c.command);
    };
    RunWindow(host, dialog);

    EXPECT_EQ(host.CountCalls("about"), std::string(c.handled) == "about" ? 1 : 0);
    EXPECT_EQ(host.CountCalls("default"), std::string(c.handled) == "about" ? 0 : 1);
    EXPECT_EQ(host.CountCalls(c.handled), 1);
    // The transfer went on after the box, to the end, as if nothing had happened.
    EXPECT_EQ(host.pumps, 3);
    EXPECT_EQ(FilesBelow(dst).size(), 3u);
    EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
    EXPECT_EQ(host.CountCalls("end "), 1);
  }
}

TEST_F(ProgressDialogTest, DotsGoOnWhileTheAboutBoxIsOpen) {
  WriteTree(2);
  ScriptedHost host;
  host.msPerPump = 0;
  host.msBoxOpen = 2000;
  ProgressDialog dialog(Alignment());
  host.onPump = [&](int pump) {
    if (pump == 1) dialog.OnSysCommand(ProgressDialog::kAboutCommand);
  };
  RunWindow(host, dialog);
  EXPECT_EQ(host.label, kLabel + "....");
}

TEST_F(ProgressDialogTest, TimersSwitchBeforeTheWorkRunsOnceAndTheWindowEndsAfterIt) {
  // A work that throws nothing and one that returns at once end the window the same way.
  for (bool withFiles : {true, false}) {
    SCOPED_TRACE(withFiles);
    ScriptedHost host;
    int runs = 0;
    std::vector<std::string> seenWhenWorkStarted;
    ProgressDialog dialog([&](AlignmentProgress& progress) {
      ++runs;
      seenWhenWorkStarted = host.calls;
      if (withFiles) progress.PumpMessages();
    });
    EXPECT_EQ(RunWindow(host, dialog), ProgressDialog::kResultOk);
    EXPECT_EQ(runs, 1);
    ASSERT_GE(seenWhenWorkStarted.size(), 2u);
    EXPECT_EQ(seenWhenWorkStarted[seenWhenWorkStarted.size() - 2], "stop 1");
    EXPECT_EQ(seenWhenWorkStarted.back(), "start 2 500");
    EXPECT_EQ(host.calls.back(), "end 1");
    EXPECT_EQ(host.CountCalls("end "), 1);
    EXPECT_FALSE(host.TimerRuns(ProgressDialog::kRunTimer));
  }
}

}  // namespace
}  // namespace corvata
