#include "ui/progress_estimate.h"

#include <gtest/gtest.h>

namespace corvata {
namespace {

using namespace std::chrono_literals;

TEST(ProgressEstimateTest, TimeLeftAppearsAfterThreeFilesAsPausesPlusTheMeanWork) {
  static const struct {
    std::int64_t msPerFile;  // the clock's move per file, pause included
    std::size_t done;
    std::optional<std::int64_t> msLeft;
  } cases[] = {
      {60, 1, std::nullopt},
      {60, 2, std::nullopt},
      // 7 left: 7 pauses of 50 ms, and 7 times the 10 ms each file took beyond its pause.
      {60, 3, 7 * 50 + 7 * 10},
      {60, 9, 1 * 50 + 1 * 10},
      {60, 10, std::nullopt},  // nothing left: no time left to tell
      // 250 ms of work a file: 5 left at 300 ms each.
      {300, 5, 5 * 300},
      // A clock slower than the pauses (nothing measured beyond them): the pauses alone.
      {20, 4, 6 * 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.msPerFile << " ms, " << c.done << " done");
    ProgressEstimate estimate(50ms);
    estimate.Start(10, 10'000, 1000);
    for (std::size_t i = 1; i <= c.done; ++i) {
      estimate.FileDone(1000, 1000 + static_cast<std::int64_t>(i) * c.msPerFile);
    }
    EXPECT_EQ(estimate.figures().done, c.done);
    EXPECT_EQ(estimate.figures().total, 10u);
    EXPECT_EQ(estimate.figures().bytesDone, c.done * 1000);
    EXPECT_EQ(estimate.figures().msLeft, c.msLeft);
  }
}

TEST(ProgressEstimateTest, StartForgetsAnEarlierTransfer) {
  ProgressEstimate estimate(50ms);
  estimate.Start(4, 40, 0);
  for (int i = 1; i <= 3; ++i) estimate.FileDone(10, i * 100);
  ASSERT_TRUE(estimate.figures().msLeft.has_value());
  estimate.Start(4, 40, 1000);
  EXPECT_EQ(estimate.figures().done, 0u);
  EXPECT_EQ(estimate.figures().total, 4u);
  EXPECT_EQ(estimate.figures().bytesDone, 0u);
  EXPECT_FALSE(estimate.figures().msLeft.has_value());
}

TEST(ProgressEstimateTest, TextsOfTimeAndBytes) {
  static const struct {
    std::int64_t ms;
    const char* text;
  } times[] = {
      {0, "about 1 s left"},        {1, "about 1 s left"},        {1000, "about 1 s left"},
      {1001, "about 2 s left"},     {15'000, "about 15 s left"},  {59'999, "about 60 s left"},
      {60'000, "about 1 min left"}, {60'001, "about 2 min left"}, {300'000, "about 5 min left"},
      {-5, "about 1 s left"},
  };
  for (const auto& c : times) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(TimeLeftText(c.ms), c.text);
  }
  static const struct {
    std::uint64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1024 * 1024 - 1, "1.0 MiB"},
      {3'250'586, "3.1 MiB"},
      {5ull << 30, "5.0 GiB"},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ByteCountText(c.bytes), c.text);
  }
}

TEST(ProgressEstimateTest, WindowAndTerminalLines) {
  ProgressFigures figures;
  figures.done = 12;
  figures.total = 300;
  figures.bytesDone = 3'250'586;
  EXPECT_EQ(WindowStatusLine(figures), "12 of 300 files");
  EXPECT_EQ(TerminalStatusLine(figures), "12/300 files, 3.1 MiB");
  figures.msLeft = 14'200;
  EXPECT_EQ(WindowStatusLine(figures), "12 of 300 files, about 15 s left");
  EXPECT_EQ(TerminalStatusLine(figures), "12/300 files, 3.1 MiB, about 15 s left");
}

// One file is "1 file"; every other count, none too, keeps "files".
TEST(ProgressEstimateTest, OneFileIsSingular) {
  static const struct {
    std::size_t done, total;
    const char* window;
    const char* terminal;
  } cases[] = {
      {0, 1, "0 of 1 file", "0/1 file, 0 B"},
      {1, 1, "1 of 1 file", "1/1 file, 0 B"},
      {1, 2, "1 of 2 files", "1/2 files, 0 B"},
      {0, 0, "0 of 0 files", "0/0 files, 0 B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    ProgressFigures figures;
    figures.done = c.done;
    figures.total = c.total;
    EXPECT_EQ(WindowStatusLine(figures), c.window);
    EXPECT_EQ(TerminalStatusLine(figures), c.terminal);
  }
}

}  // namespace
}  // namespace corvata
