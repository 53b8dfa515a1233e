#include "app/run_timing.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvata {
namespace {

std::optional<RunTiming> Read(const std::vector<std::string>& arguments, std::string* refusal) {
  OptionTable options;
  options.Parse(arguments);
  return ReadRunTiming(options, refusal);
}

TEST(RunTimingTest, WholeNumbersInRangeAreTakenAndAbsentOptionsKeepTheirDefaults) {
  static const struct {
    std::vector<std::string> arguments;
    long long pauseMs;
    long long splaySeconds;
  } cases[] = {
      {{}, 50, 0},
      {{"-log"}, 50, 0},
      {{"-pause", "0"}, 0, 0},
      {{"-pause", "10000"}, 10000, 0},
      {{"--pause", "007"}, 7, 0},
      {{"-splay", "0"}, 50, 0},
      {{"-splay", "3600", "-pause", "1"}, 1, 3600},
      // Given twice, the last one counts, as for every option.
      {{"-pause", "5x", "-pause", "20"}, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string refusal;
    const std::optional<RunTiming> timing = Read(c.arguments, &refusal);
    ASSERT_TRUE(timing.has_value()) << refusal;
    EXPECT_EQ(timing->pause.count(), c.pauseMs);
    EXPECT_EQ(timing->splay.count(), c.splaySeconds);
    EXPECT_EQ(refusal, "");
  }
}

TEST(RunTimingTest, AMissingValueOrOneThatIsNoWholeNumberInRangeIsRefusedWithItsReason) {
  const std::string pauseRange = "a whole number of milliseconds from 0 to 10000";
  const std::string splayRange = "a whole number of seconds from 0 to 3600";
  static const std::string kNoPause = "The option -pause needs a value: " + pauseRange + ".";
  static const std::string kNoSplay = "The option -splay needs a value: " + splayRange + ".";
  auto badPause = [&](const std::string& v) {
    return "The option -pause takes " + pauseRange + ", not \"" + v + "\".";
  };
  auto badSplay = [&](const std::string& v) {
    return "The option -splay takes " + splayRange + ", not \"" + v + "\".";
  };
  const struct {
    std::vector<std::string> arguments;
    std::string refusal;
  } cases[] = {
      {{"-pause"}, kNoPause},
      {{"-pause", ""}, kNoPause},
      // A word that starts with '-' is never a value: this is -pause without one.
      {{"-pause", "-1"}, kNoPause},
      {{"-pause", "-log"}, kNoPause},
      {{"-pause", "10001"}, badPause("10001")},
      {{"-pause", "5x"}, badPause("5x")},
      {{"-pause", "fast"}, badPause("fast")},
      {{"-pause", "+5"}, badPause("+5")},
      {{"-pause", "2.5"}, badPause("2.5")},
      {{"-pause", " 5"}, badPause(" 5")},
      {{"-pause", "99999999999999999999999"}, badPause("99999999999999999999999")},
      {{"-splay"}, kNoSplay},
      {{"-splay", ""}, kNoSplay},
      {{"-splay", "-1"}, kNoSplay},
      {{"-splay", "3601"}, badSplay("3601")},
      {{"-splay", "5x"}, badSplay("5x")},
      {{"-splay", "1h"}, badSplay("1h")},
      // What a value holds reaches the message as one printable line.
      {{"-splay", "1\n2"}, badSplay("1\\x0A2")},
      // Both wrong: the first one read is said.
      {{"-splay", "x", "-pause", "y"}, badPause("y")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    std::string refusal;
    EXPECT_EQ(Read(c.arguments, &refusal), std::nullopt);
    EXPECT_EQ(refusal, c.refusal);
  }
}

TEST(RunTimingTest, TheSplayIsDrawnFromZeroToItsMostAndDependsOnTheSeed) {
  std::set<long long> waits;
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    const long long wait = DrawSplay(std::chrono::seconds(2), seed).count();
    EXPECT_GE(wait, 0);
    EXPECT_LE(wait, 2000);
    waits.insert(wait);
    EXPECT_EQ(DrawSplay(std::chrono::seconds(2), seed).count(), wait) << "seed " << seed;
  }
  // Spread over the range, not a few values: 200 draws from 2001 land on many of them, on
  // both halves.
  EXPECT_GT(waits.size(), 150u);
  EXPECT_LT(*waits.begin(), 1000);
  EXPECT_GT(*waits.rbegin(), 1000);
  EXPECT_EQ(DrawSplay(std::chrono::seconds(0), 12345).count(), 0);
  EXPECT_LE(DrawSplay(std::chrono::seconds(3600), 12345).count(), 3'600'000);
}

}  // namespace
}  // namespace corvata
