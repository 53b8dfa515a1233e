// A copy with the power cut at every call position in turn, on a double of the disk that forgets
// what was not made durable (testing/power_loss_platform.h). After each cut the target holds, of
// every file, its old content or the new one, whole, and none that was there is missing; the
// same alignment run again to its end then leaves no temporary or journal file, a target that is
// the source, and a fingerprint check of it that passes. A run that ended is durable as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/temporary_name.h"
#include "align/aligner.h"
#include "align/fingerprint_gate.h"
#include "align/log_file.h"
#include "align/program_copy_runners.h"
#include "fingerprint/fingerprint.h"
#include "testing/power_loss_platform.h"
#include "testing/special_platform.h"
#include "tests/recording_progress.h"
#include "tests/test_support.h"
#include "testing/inline_copy_runner.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;
using FileContents = std::map<std::string, std::string>;
using testing::ContentsBelow;

// What a run of the program leaves of its own below dir: temporary files, a journal, anything
// hidden that carries its name.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The run's lock is no leftover: it stays in every target a run wrote, as the record of
    // the files placed stays in every one a run placed files in.
    if (entry.path().filename().string().rfind(".corvata", 0) == 0 &&
        entry.path().filename() != kLockFileName &&
        entry.path().filename() != kPlacedRecordName) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

bool IsLeftover(const std::string& file) {
  const std::size_t cut = file.rfind('/');
  return file.compare(cut == std::string::npos ? 0 : cut + 1, 8, ".corvata") == 0;
}

// The disk as the cut run sees it, without the pauses between files.
class CutPlatform : public PowerLossPlatform {
 public:
  using PowerLossPlatform::PowerLossPlatform;
  void Sleep(std::chrono::milliseconds) override {}
};

// The disk after the machine came back: the same, and no process of before runs any more.
class RestartedPlatform : public SpecialPlatform {
 public:
  bool ProcessExists(long) override { return false; }
};

struct Variant {
  const char* name;
  bool fingerprintFile;  // the source has a fgprint.txt
  bool inLine;  // each copy made whole before the next pair
  // 0: the copies are made side by side on workers.
  long long pauseMs = 50;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

class PowerLossTest : public ::testing::TestWithParam<Variant> {
 protected:
  // A source of a few files in three directories, a new one among them, and its version file,
  // over a target that holds the older tree: two files that the copy replaces, the older
  // version file, and the older fingerprint file when the source has one.
  void MakeTree() {
    testing::RemoveTree(run);
    WriteFile(src + "/vs.txt", "2\n");
    WriteFile(src + "/a.txt", "alpha, new\n");
    WriteFile(src + "/n.txt", "a file the target does not have\n");
    WriteFile(src + "/sub/b.txt", "bee, new\n");
    WriteFile(src + "/sub/c.txt", "sea, new, in a directory the target has\n");
    WriteFile(src + "/new/deep/d.txt", "dee, in directories the target lacks\n");
    WriteFile(dst + "/vs.txt", "1\n");
    WriteFile(dst + "/a.txt", "alpha, old and longer than the new\n");
    WriteFile(dst + "/sub/b.txt", "bee, old\n");
    if (GetParam().fingerprintFile) {
      fingerprint = std::to_string(ComputeFingerprint(SystemPlatform(), src));
      WriteFile(src + "/fgprint.txt", fingerprint);
      WriteFile(dst + "/fgprint.txt", std::to_string(ComputeFingerprint(SystemPlatform(), dst)));
    }
    sourceBefore = ContentsBelow(src);
    targetBefore = ContentsBelow(dst);
  }

  AlignmentResult Align(Platform& platform) {
    AlignmentOptions options;
    options.sourceDir = src;
    options.targetDir = dst;
    options.checkFingerprint = true;
    options.pauseBeforeEachFile = std::chrono::milliseconds(GetParam().pauseMs);
    LogFile log;  // closed: the lines go nowhere, and the disk sees only the copy
    testing::RecordingProgress progress(platform);
    CopyRunnerFactory runners = MakeCopyRunner;
    if (GetParam().inLine) runners = testing::InlineCopyRunners;
    return Aligner(platform, log, progress, runners).Run(options);
  }

  // After the cut and before any other run: each file old or new, whole; none that was there
  // gone; nothing else but what the program leaves of its own.
  void CheckOldOrNew() {
    const FileContents target = ContentsBelow(dst);
    for (const auto& [file, contents] : targetBefore) {
      EXPECT_EQ(target.count(file), 1u) << file << " was lost";
    }
    for (const auto& [file, contents] : target) {
      if (IsLeftover(file)) continue;
      auto old = targetBefore.find(file);
      auto now = sourceBefore.find(file);
      const bool isOld = old != targetBefore.end() && old->second == contents;
      const bool isNew = now != sourceBefore.end() && now->second == contents;
      EXPECT_TRUE(isOld || isNew) << file << " is neither old nor new: \"" << contents << "\"";
    }
  }

  // Once a run ended: the target is the source, nothing of the program's is left, the source
  // untouched, and the target passes the fingerprint check against the source.
  void CheckAligned() {
    EXPECT_EQ(ContentsBelow(dst), sourceBefore);
    EXPECT_EQ(ContentsBelow(src), sourceBefore);
    EXPECT_EQ(Leftovers(run), std::vector<std::string>{});
    if (GetParam().fingerprintFile) {
      // The check the program makes of a source, made of the target with the fgprint.txt it
      // received from the source.
      LogFile log;
      const FingerprintGate gate = CheckSourceFingerprint(SystemPlatform(), log, dst, true);
      EXPECT_TRUE(gate.passes);
      ASSERT_TRUE(gate.verified.has_value()) << "no fingerprint file in the target";
      EXPECT_EQ(std::to_string(*gate.verified), fingerprint);
    } else {
      EXPECT_EQ(ComputeFingerprint(SystemPlatform(), dst),
                ComputeFingerprint(SystemPlatform(), src));
    }
  }

  testing::TempDir tmp;
  const std::string run = tmp / "run";
  const std::string scratch = tmp / "scratch";
  const std::string src = run + "/src";
  const std::string dst = run + "/dst";
  std::string fingerprint;
  FileContents sourceBefore;
  FileContents targetBefore;
};

TEST_P(PowerLossTest, EveryCutLeavesOldOrNewFilesAndTheNextRunFinishes) {
  MakeTree();
  long total = 0;
  {
    CutPlatform counting(SystemPlatform(), run, scratch);
    ASSERT_EQ(Align(counting).outcome, AlignmentOutcome::kOk);
    total = counting.calls();
    CheckAligned();
  }
  ASSERT_GT(total, 0);
  // Position total + 1 is the power going once the run has ended.
  for (long cut = 1; cut <= total + 1; ++cut) {
    SCOPED_TRACE(::testing::Message()
                 << GetParam().name << ": power cut at call " << cut << " of " << total);
    MakeTree();
    {
      CutPlatform platform(SystemPlatform(), run, scratch);
      platform.CutPowerAt(cut);
      const AlignmentResult cutRun = Align(platform);
      if (cut > total) {
        EXPECT_FALSE(platform.powerLost());
        EXPECT_EQ(cutRun.outcome, AlignmentOutcome::kOk);
      } else {
        EXPECT_TRUE(platform.powerLost());
      }
      std::string why;
      ASSERT_TRUE(platform.DropUnsyncedState(&why)) << why;
    }
    CheckOldOrNew();
    if (cut > total) {
      SCOPED_TRACE("a run that ended, without a run after it");
      CheckAligned();
    }
    RestartedPlatform restarted;
    EXPECT_EQ(Align(restarted).outcome, AlignmentOutcome::kOk);
    CheckAligned();
    if (::testing::Test::HasFailure()) return;  // the first broken position says enough
  }
  RecordProperty("positions", static_cast<int>(total + 1));
  std::printf("%s: power cut at each of %ld call positions, and once after the run\n",
              GetParam().name, total);
}

INSTANTIATE_TEST_SUITE_P(Trees, PowerLossTest,
                         ::testing::Values(Variant{"WithFingerprintFile", true, false},
                                           Variant{"WithFingerprintFileInLine", true, true},
                                           Variant{"WithoutFingerprintFile", false, false},
                                           Variant{"WithoutFingerprintFileInLine", false, true},
                                           Variant{"WithFingerprintFileOnWorkers", true, false, 0},
                                           Variant{"WithoutFingerprintFileOnWorkers", false, false,
                                                   0}),
                         [](const auto& variant) { return std::string(variant.param.name); });

}  // namespace
}  // namespace corvata
