#include "ui/progress_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "align/aligner.h"
#include "align/log_file.h"
#include "testing/special_platform.h"
#include "tests/run_tree.h"
#include "tests/recording_front_end.h"
#include "tests/test_support.h"
#include "testing/inline_copy_runner.h"

namespace corvata {
namespace {

using testing::FilesBelow;
using testing::RecordingFrontEnd;
using testing::TempDir;
using testing::WriteFile;

const std::string kLabel = ProgressView::kLabelText;
const std::string kRestarted = ProgressView::kRestartedLabelText;

TEST(ProgressViewLabelTest, DotsGrowToFortyCharactersThenStartOverBehindABlank) {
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
    for (int i = 0; i < c.ticks; ++i) label = ProgressView::NextLabel(label);
    EXPECT_EQ(label, c.label);
  }
  std::string label = kLabel;
  for (int i = 0; i < 500; ++i) {
    label = ProgressView::NextLabel(label);
    ASSERT_LE(label.size(), ProgressView::kMaxLabelLength) << "tick " << i + 1;
  }
}

TEST(ProgressViewLabelTest, ContinuesFromWhateverTheLabelShows) {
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
    EXPECT_EQ(ProgressView::NextLabel(c.before), c.after);
  }
}

TEST(ProgressViewTest, TheAboutEntryOwnsTheCommandsOf0x10To0x1F) {
  EXPECT_STREQ(ProgressView::kAboutEntryText, "&Informazioni su corvata...");
  static const struct {
    int command;
    bool about;
  } cases[] = {
      {0x10, true},  {0x11, true},  {0x1F, true},    {0x00, false},
      {0x0F, false}, {0x20, false}, {0xF060, false}, {0xF010, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(ProgressView::IsAboutCommand(c.command), c.about);
  }
}

TEST(ProgressViewTest, ADotFallsDueEveryPeriodCountedFromTheLastLook) {
  ProgressView view;
  view.Open(1000);
  // Looks at: due?  A late look moves the next dot a whole period after it; dots missed while
  // nobody looked come as one.
  static const struct {
    std::int64_t atMs;
    bool due;
  } looks[] = {
      {1000, false}, {1499, false}, {1500, true},  {1500, false}, {1999, false},
      {2000, true},  {3700, true},  {4199, false}, {4200, true},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.atMs);
    EXPECT_EQ(view.DotDue(look.atMs), look.due);
  }
  // Opened again, it starts over.
  view.Open(5000);
  EXPECT_FALSE(view.DotDue(5499));
  EXPECT_TRUE(view.DotDue(5500));
}

// A whole run through the recording front end, with an alignment of a real tree, opened and
// closed as the alignment mode does.
class ProgressViewRunTest : public ::testing::Test {
 protected:
  void WriteTree(int files) { tree.Write(files); }

  // The alignment of src into dst, its outcome kept here.
  void Run(RecordingFrontEnd& frontEnd, bool noMessages = false) {
    AlignmentOptions options = tree.Options();
    options.noMessages = noMessages;
    ASSERT_TRUE(frontEnd.OpenProgressView());
    result = Aligner(platform, log, frontEnd, testing::InlineCopyRunners).Run(options);
    frontEnd.CloseProgressView();
  }

  testing::RunTree tree;
  LogFile log;
  AlignmentResult result{AlignmentOutcome::kAborted, "never ran", {}};
  // The transfer's pauses take no time: with a RecordingFrontEnd, time moves on its clock only.
  SpecialPlatform platform;
  const std::string& src = tree.src;
  const std::string& dst = tree.dst;
};

TEST_F(ProgressViewRunTest, DotsMoveOnThePumpsBetweenTheFiles) {
  WriteTree(6);
  RecordingFrontEnd frontEnd;
  frontEnd.msPerPump = 200;
  Run(frontEnd);

  EXPECT_EQ(frontEnd.pumps, 6);
  EXPECT_EQ(result.summary.selected, 6u);
  EXPECT_EQ(FilesBelow(dst).size(), 6u);
  EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
  // Pumps at 200, 400, ... 1200 ms: a dot at 600 ms, the next one due at 1100 ms comes at 1200.
  EXPECT_EQ(frontEnd.labels, (std::vector<std::string>{kLabel + ".", kLabel + ".."}));
}

TEST_F(ProgressViewRunTest, BarAndLineFollowEachFileAndTheTimeLeftAppearsAfterThree) {
  WriteTree(6);
  RecordingFrontEnd frontEnd;
  frontEnd.msPerPump = 300;  // a file takes 300 ms on the window's clock: 250 ms beyond its pause
  Run(frontEnd);
  ASSERT_EQ(result.outcome, AlignmentOutcome::kOk);

  // As the transfer begins, then after each file.
  ASSERT_EQ(frontEnd.progress.size(), 7u);
  for (std::size_t i = 0; i < frontEnd.progress.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frontEnd.progress[i].done, i);
    EXPECT_EQ(frontEnd.progress[i].total, 6u);
    // From the third file on, until the last: then nothing is left to wait for.
    EXPECT_EQ(frontEnd.progress[i].msLeft.has_value(), i >= 3 && i < 6);
    if (i >= 3 && i < 6) {
      EXPECT_EQ(*frontEnd.progress[i].msLeft, static_cast<std::int64_t>(6 - i) * 300);
    }
  }
  EXPECT_EQ(frontEnd.progress[0].bytesTotal, 1u + 5u);  // "1" and five times "x"
  EXPECT_EQ(frontEnd.progress[6].bytesDone, 6u);
  std::vector<std::string> lines;
  for (const auto& call : frontEnd.calls) {
    if (call.rfind("progress ", 0) == 0) lines.push_back(call.substr(9));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "0 of 6 files", "1 of 6 files", "2 of 6 files",
                       "3 of 6 files, about 1 s left", "4 of 6 files, about 1 s left",
                       "5 of 6 files, about 1 s left", "6 of 6 files"}));
  // The run's summary reaches the view before it closes (its time is the platform's).
  const auto summary =
      std::find_if(frontEnd.calls.begin(), frontEnd.calls.end(), [](const std::string& call) {
        return call.rfind("summary: Aligned 6 of 6 files, 0 not aligned, in ", 0) == 0;
      });
  ASSERT_NE(summary, frontEnd.calls.end());
  EXPECT_EQ(*(summary + 1), "close view");
}

TEST_F(ProgressViewRunTest, TimeLeftCountsThePausesOfTheFilesLeft) {
  WriteTree(23);
  RecordingFrontEnd frontEnd;
  frontEnd.msPerPump = 1000;  // 950 ms beyond each pause
  Run(frontEnd);
  ASSERT_EQ(frontEnd.progress.size(), 24u);
  // After 3 files, 20 left: 20 x 50 ms + 20 x 950 ms.
  EXPECT_EQ(frontEnd.progress[3].msLeft, 20 * 50 + 20 * 950);
  EXPECT_EQ(WindowStatusLine(frontEnd.progress[3]), "3 of 23 files, about 20 s left");
  EXPECT_EQ(WindowStatusLine(frontEnd.progress[22]), "22 of 23 files, about 1 s left");
}

// The pause the front end is told is the one the time left counts: a run without pauses whose
// files take 10 ms each has 20 x 10 ms left after 3 of 23, not the 20 x 50 ms of the default.
TEST_F(ProgressViewRunTest, TimeLeftCountsThePauseTheFrontEndWasTold) {
  static const struct {
    long long pauseMs;  // -1: not told
    std::int64_t msLeft;
    const char* line;
  } cases[] = {
      {-1, 20 * 50, "3 of 23 files, about 1 s left"},
      {0, 20 * 10, "3 of 23 files, about 1 s left"},
      {2000, 20 * 2000, "3 of 23 files, about 40 s left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pauseMs);
    std::filesystem::remove_all(dst);
    WriteTree(23);
    RecordingFrontEnd frontEnd;
    frontEnd.msPerPump = 10;
    AlignmentOptions options = tree.Options();
    if (c.pauseMs >= 0) {
      options.pauseBeforeEachFile = std::chrono::milliseconds(c.pauseMs);
      frontEnd.SetPauseBeforeEachFile(options.pauseBeforeEachFile);
    }
    ASSERT_TRUE(frontEnd.OpenProgressView());
    ASSERT_EQ(Aligner(platform, log, frontEnd, testing::InlineCopyRunners).Run(options).outcome, AlignmentOutcome::kOk);
    frontEnd.CloseProgressView();
    ASSERT_EQ(frontEnd.progress.size(), 24u);
    EXPECT_EQ(frontEnd.progress[3].msLeft, c.msLeft);
    EXPECT_EQ(WindowStatusLine(frontEnd.progress[3]), c.line);
  }
}

TEST_F(ProgressViewRunTest, DotsGoOnBehindTheDataCorruptedBox) {
  for (bool noMessages : {false, true}) {
    SCOPED_TRACE(noMessages);
    WriteTree(2);
    WriteFile(src + "/fgprint.txt", "1");
    RecordingFrontEnd frontEnd;
    frontEnd.msBoxOpen = 1600;
    Run(frontEnd, noMessages);

    EXPECT_EQ(result.outcome, AlignmentOutcome::kFingerprintMismatch);
    EXPECT_EQ(frontEnd.CountCalls("error: Data corrupted!"), noMessages ? 0 : 1);
    EXPECT_EQ(frontEnd.label, noMessages ? kLabel : kLabel + "...");
    EXPECT_TRUE(FilesBelow(dst).empty());
  }
}

TEST_F(ProgressViewRunTest, DotsGoOnWhileABoxOpenedDuringTheTransferIsOpen) {
  WriteTree(3);
  RecordingFrontEnd frontEnd;
  frontEnd.msPerPump = 0;
  // The About box, opened from the window's menu at the second pump and closed 2 s later.
  frontEnd.onPump = [&](int pump) {
    if (pump == 2) frontEnd.KeepBoxOpen(2000);
  };
  Run(frontEnd);
  EXPECT_EQ(frontEnd.label, kLabel + "....");
  // The transfer went on after the box, to the end, as if nothing had happened.
  EXPECT_EQ(frontEnd.pumps, 3);
  EXPECT_EQ(FilesBelow(dst).size(), 3u);
  EXPECT_EQ(result.outcome, AlignmentOutcome::kOk);
  EXPECT_EQ(frontEnd.CountCalls("close view"), 1);
}

}  // namespace
}  // namespace corvata
