#include "align/copy_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "align/finisher_copy_runner.h"
#include "align/parallel_copy_runner.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/fingerprint.h"
#include "platform/platform.h"
#include "testing/inline_copy_runner.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

struct RunnerKind {
  const char* name;
  std::function<std::unique_ptr<CopyRunner>(Platform&)> make;
};

const RunnerKind kRunners[] = {
    {"finisher", [](Platform& p) { return std::make_unique<FinisherCopyRunner>(p, false); }},
    {"finisher hashed", [](Platform& p) { return std::make_unique<FinisherCopyRunner>(p, true); }},
    {"parallel", [](Platform& p) { return std::make_unique<ParallelCopyRunner>(p); }},
    {"in line", [](Platform& p) { return std::make_unique<testing::InlineCopyRunner>(p); }},
};

// Hands over 60 pairs (every 7th failed before its copy, every 5th expected to hold other bytes,
// the others copied with their CRC) and takes back what ends as it goes, as the transfer does.
std::vector<CopyOutcome> HandOver(CopyRunner& runner, const testing::TempDir& dir, bool stage) {
  std::vector<CopyOutcome> ended;
  auto take = [&](std::vector<CopyOutcome> outcomes) {
    ended.insert(ended.end(), outcomes.begin(), outcomes.end());
  };
  for (std::size_t i = 0; i < 60; ++i) {
    while (!runner.CanRunMore()) take(runner.TakeFinished(std::chrono::milliseconds(10)));
    if (i % 7 == 3) {
      runner.Fail(i, 1000 + static_cast<int>(i));
      continue;
    }
    const std::string name = "f" + std::to_string(i);
    testing::WriteFile(dir / ("src/" + name),
                       std::string(100 + i, static_cast<char>('a' + i % 26)));
    CopyRequest request;
    request.index = i;
    request.source = dir / ("src/" + name);
    request.target = dir / ("dst/" + name);
    request.takeCrc = true;
    request.stage = stage;
    if (!stage && i % 5 == 1) request.expected = ExpectedContent{HashBytes("other"), 5};
    runner.Start(std::move(request));
    take(runner.TakeFinished(std::chrono::milliseconds(0)));
  }
  take(runner.Drain());
  return ended;
}

TEST(CopyRunnerTest, EveryRunnerGivesEachCopyBackOnceInTheOrderHandedOver) {
  for (const RunnerKind& kind : kRunners) {
    SCOPED_TRACE(kind.name);
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "dst");
    std::unique_ptr<CopyRunner> runner = kind.make(SystemPlatform());
    const std::vector<CopyOutcome> ended = HandOver(*runner, dir, false);
    ASSERT_EQ(ended.size(), 60u);
    for (std::size_t i = 0; i < ended.size(); ++i) {
      const CopyOutcome& outcome = ended[i];
      EXPECT_EQ(outcome.index, i);
      const std::string target = dir / ("dst/f" + std::to_string(i));
      if (i % 7 == 3) {
        EXPECT_EQ(outcome.error, 1000 + static_cast<int>(i));
        EXPECT_FALSE(testing::PathExists(target));
      } else if (i % 5 == 1) {
        // Not what was expected of it: never put in place.
        EXPECT_TRUE(outcome.differs) << i;
        EXPECT_FALSE(testing::PathExists(target)) << i;
      } else {
        EXPECT_EQ(outcome.error, 0) << i;
        EXPECT_FALSE(outcome.differs) << i;
        EXPECT_TRUE(outcome.placedWritable) << i;
        ASSERT_EQ(testing::ReadFile(target),
                  testing::ReadFile(dir / ("src/f" + std::to_string(i))));
        std::uint32_t crc = 0;
        ASSERT_EQ(FileCrc32(SystemPlatform(), target, &crc), 0);
        EXPECT_EQ(outcome.crc, crc) << i;
      }
    }
  }
}

TEST(CopyRunnerTest, AStagedCopyIsLeftHiddenBesideItsTargetWithItsDigest) {
  for (const RunnerKind& kind : kRunners) {
    SCOPED_TRACE(kind.name);
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "dst");
    std::unique_ptr<CopyRunner> runner = kind.make(SystemPlatform());
    const std::vector<CopyOutcome> ended = HandOver(*runner, dir, true);
    ASSERT_EQ(ended.size(), 60u);
    for (std::size_t i = 0; i < ended.size(); ++i) {
      const CopyOutcome& outcome = ended[i];
      EXPECT_EQ(outcome.index, i);
      if (i % 7 == 3) continue;
      const std::string source = dir / ("src/f" + std::to_string(i));
      EXPECT_EQ(outcome.error, 0) << i;
      EXPECT_FALSE(testing::PathExists(dir / ("dst/f" + std::to_string(i)))) << i;
      ASSERT_FALSE(outcome.staged.empty()) << i;
      EXPECT_EQ(testing::ReadFile(outcome.staged), testing::ReadFile(source)) << i;
      EXPECT_EQ(outcome.digest.hash, HashBytes(testing::ReadFile(source))) << i;
      EXPECT_EQ(outcome.digest.size, 100 + i) << i;
    }
  }
}

}  // namespace
}  // namespace corvata
