// The transfer without a pause, its copies made on workers: what it leaves and reports is what
// the transfer one file after the other leaves and reports.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "align/copy_workers.h"
#include "align/log_file.h"
#include "align/transfer.h"
#include "base/corvata_exception.h"
#include "testing/special_platform.h"
#include "testing/test_job.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The real disk without pauses; notes which threads write and which sources are opened, and
// says how many processors there are as the test wants.
class WorkerPlatform : public SpecialPlatform {
 public:
  WorkerPlatform() { processors = 4; }
  // Without a sync of the whole file system, as on Windows, each copy is synced on its own.
  ErrorCode SyncFileSystem(Handle file) override {
    return wholeFileSystemSyncs ? FaultInjectingPlatform::SyncFileSystem(file)
                                : errors().notSupported;
  }
  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      opened_.insert(path);
    }
    return FaultInjectingPlatform::OpenForReading(path, file);
  }
  ErrorCode Write(Handle file, const void* data, std::size_t size) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writers_.insert(std::this_thread::get_id());
    }
    return FaultInjectingPlatform::Write(file, data, size);
  }
  ErrorCode CopyInKernel(Handle in, Handle to, std::uint64_t length) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writers_.insert(std::this_thread::get_id());
    }
    return FaultInjectingPlatform::CopyInKernel(in, to, length);
  }
  std::set<std::string> opened() {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
  }
  std::set<std::thread::id> writers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writers_;
  }
  // The nth link of a nameless file throws, as a failure no error code reports would.
  ErrorCode LinkNamelessFile(Handle file, const std::string& path) override {
    if (throwAtLink > 0 && ++links_ == throwAtLink) throw std::runtime_error("link broke");
    return FaultInjectingPlatform::LinkNamelessFile(file, path);
  }
  bool wholeFileSystemSyncs = true;
  int throwAtLink = 0;

 private:
  std::mutex mutex_;
  std::atomic<int> links_{0};
  std::set<std::string> opened_;
  std::set<std::thread::id> writers_;
};

// Everything the front end hears, in order, with a stop request after stopAfter checks;
// notes any call that comes from another thread than the one the transfer was started on.
class Watcher : public AlignmentProgress {
 public:
  void PumpMessages() override { Check(); }
  bool StopRequested() override {
    Check();
    return stopAfter > 0 && ++stopChecks > stopAfter;
  }
  void ShowMessage(const std::string& text, MessageIcon) override { heard.push_back(text); }
  void ShowDiagnostic(const std::string& text) override {
    Check();
    heard.push_back(text);
  }
  void FileDone(std::uint64_t bytes, bool aligned) override {
    Check();
    done.push_back({bytes, aligned});
  }
  void Check() {
    if (std::this_thread::get_id() != owner) ++foreignCalls;
  }

  std::thread::id owner = std::this_thread::get_id();
  std::size_t stopAfter = 0;  // the stop checks answered no before the first yes
  std::size_t stopChecks = 0;
  std::vector<std::string> heard;
  std::vector<std::pair<std::uint64_t, bool>> done;
  int foreignCalls = 0;
};

struct Placed {
  std::string contents;
  fs::perms mode;
  fs::file_time_type time;
  bool operator==(const Placed&) const = default;
};

void PrintTo(const Placed& placed, std::ostream* out) {
  *out << placed.contents.size() << " bytes, mode " << std::oct
       << static_cast<unsigned>(placed.mode) << std::dec << ", time "
       << placed.time.time_since_epoch().count();
}

std::map<std::string, Placed> TreeBelow(const std::string& dir) {
  std::map<std::string, Placed> tree;
  for (const std::string& file : testing::FilesBelow(dir)) {
    const std::string path = dir + "/" + file;
    tree[file] = {ReadFile(path), fs::status(path).permissions(), fs::last_write_time(path)};
  }
  return tree;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

class TransferWorkersTest : public ::testing::Test {
 protected:
  // Files of many sizes in a few directories, with their own modes and times; over each target
  // an older tree with a read-only file and a directory where two of the files go, which fail.
  void MakeTree(const std::string& target) {
    if (list.empty()) {
      for (int i = 0; i < 240; ++i) {
        const std::string name = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/f" +
                                 std::to_string(i) + ".bin";
        std::string contents(static_cast<std::size_t>((i * 7919) % (i % 40 == 0 ? 3000000 : 9000)),
                             static_cast<char>('a' + i % 26));
        WriteFile(src + "/" + name, contents + std::to_string(i));
        fs::permissions(src + "/" + name, i % 5 == 0 ? fs::perms(0755) : fs::perms(0640));
        fs::last_write_time(src + "/" + name,
                            fs::file_time_type(std::chrono::seconds(1600000000 + i * 61)));
        names.push_back(name);
      }
    }
    list = {};
    for (const std::string& name : names) list.push_back({src + "/" + name, target + "/" + name});
    WriteFile(target + "/" + names[10], "old and read-only");
    fs::last_write_time(target + "/" + names[10],
                        fs::file_time_type(std::chrono::seconds(1500000000)));
    fs::permissions(target + "/" + names[10], fs::perms(0444));
    WriteFile(target + "/" + names[50], "old, replaced");
    fs::create_directories(target + "/" + names[77]);
  }

  TransferResult Run(const std::string& target, std::chrono::milliseconds pause,
                     const std::string& logPath, Watcher& watcher) {
    AlignmentOptions options;
    options.sourceDir = src;
    options.targetDir = target;
    options.pauseBeforeEachFile = pause;
    LogFile log;
    log.Open(SystemPlatform(), logPath);
    return testing::TestTransfer(platform, log, watcher, options, 0u).Run(list);
  }

  TempDir dir;
  std::string src = dir / "src";
  std::vector<std::string> names;
  AlignedList list;
  WorkerPlatform platform;
};

TEST_F(TransferWorkersTest, CopiesOnWorkersEndAsTheyDoOneAfterTheOther) {
  const std::string one = dir / "one";
  const std::string many = dir / "many";
  MakeTree(one);
  Watcher inTurn;
  const TransferResult sequential = Run(one, std::chrono::milliseconds(1), dir / "one.log", inTurn);
  EXPECT_EQ(platform.writers().size(), 1u);
  MakeTree(many);
  Watcher side;
  const TransferResult parallel = Run(many, std::chrono::milliseconds(0), dir / "many.log", side);

  EXPECT_EQ(sequential.aligned, names.size() - 2);
  EXPECT_EQ(sequential.notAligned, 2u);
  EXPECT_EQ(parallel.aligned, sequential.aligned);
  EXPECT_EQ(parallel.notAligned, sequential.notAligned);
  EXPECT_NE(sequential.placedFingerprint, 0u);
  EXPECT_EQ(parallel.placedFingerprint, sequential.placedFingerprint);
  // The read-only file and the directory stand as they were, in both.
  const std::map<std::string, Placed> expected = TreeBelow(one);
  const std::map<std::string, Placed> placed = TreeBelow(many);
  EXPECT_EQ(placed.size(), expected.size());
  for (const auto& [name, file] : expected) {
    auto it = placed.find(name);
    ASSERT_NE(it, placed.end()) << name;
    EXPECT_EQ(it->second, file) << name;
  }
  EXPECT_EQ(ReadFile(many + "/" + names[10]), "old and read-only");
  EXPECT_EQ(ReadFile(many + "/" + names[0]), ReadFile(src + "/" + names[0]));
  EXPECT_EQ(fs::status(many + "/" + names[5]).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::last_write_time(many + "/" + names[9]), fs::last_write_time(src + "/" + names[9]));
  // Told in the same order, every file once, only on the transfer's own thread.
  EXPECT_EQ(side.done, inTurn.done);
  EXPECT_EQ(side.done.size(), names.size());
  for (std::string& text : side.heard) text = Replace(text, many, one);
  EXPECT_EQ(side.heard, inTurn.heard);
  EXPECT_EQ(side.heard.size(), 2u);
  EXPECT_EQ(side.foreignCalls, 0);
  EXPECT_EQ(Replace(testing::ReadLog(dir / "many.log"), many, one),
            testing::ReadLog(dir / "one.log"));
  // The workers wrote, not the transfer's own thread, and no more of them than allowed.
  const std::set<std::thread::id> writers = platform.writers();
  EXPECT_GT(writers.size(), 1u);
  EXPECT_LE(writers.size(), 1u + 4u);
  EXPECT_EQ(writers.count(std::this_thread::get_id()), 1u);  // the sequential run's
}

TEST_F(TransferWorkersTest, OneProcessorMeansOneWorker) {
  platform.processors = 1;
  MakeTree(dir / "t");
  Watcher watcher;
  const TransferResult result =
      Run(dir / "t", std::chrono::milliseconds(0), dir / "t.log", watcher);
  EXPECT_EQ(result.aligned, names.size() - 2);
  const std::set<std::thread::id> writers = platform.writers();
  ASSERT_EQ(writers.size(), 1u);
  EXPECT_NE(*writers.begin(), std::this_thread::get_id());
}

// A call that fails on whichever worker meets it fails that one pair, reported once; the others
// are aligned all the same.
TEST_F(TransferWorkersTest, AFailingCopyAmongManyIsReportedOnceAndTheRestAligned) {
  struct Case {
    CallKind kind;
    int nth;
    std::size_t failures;
    bool wholeFileSystemSyncs;
  };
  int run = 0;
  // With syncs of the whole file system, the first is the one before the renames: when it
  // fails, each copy is made durable on its own; the one after them leaves the directories'
  // syncs to make the names durable. Without them, each copy has its own sync. A copy whose
  // target was missing takes its name without a rename: the one rename is that of the file
  // replaced.
  for (const Case& c : {Case{CallKind::kWrite, 60, 1, true}, Case{CallKind::kSync, 1, 0, true},
                        Case{CallKind::kSync, 2, 0, true}, Case{CallKind::kSync, 33, 1, false},
                        Case{CallKind::kRename, 1, 1, true}, Case{CallKind::kRead, 20, 1, true}}) {
    SCOPED_TRACE(::testing::Message() << kCallKindNames[static_cast<std::size_t>(c.kind)] << " "
                                      << c.nth << (c.wholeFileSystemSyncs ? "" : ", per file"));
    platform.wholeFileSystemSyncs = c.wholeFileSystemSyncs;
    const std::string target = dir / ("fault" + std::to_string(run++));
    MakeTree(target);
    platform.Reset();
    platform.FailNth(c.kind, c.nth, platform.errors().ioError);
    Watcher watcher;
    const TransferResult result =
        Run(target, std::chrono::milliseconds(0), target + ".log", watcher);
    EXPECT_TRUE(platform.Faulted());
    EXPECT_EQ(result.notAligned, 2u + c.failures);
    EXPECT_EQ(result.aligned, names.size() - 2 - c.failures);
    EXPECT_EQ(watcher.heard.size(), 2u + c.failures);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!watcher.done[i].second && i != 10 && i != 77) {
        ++failed;
        // The old file stands, or none, as before the run.
        const std::string path = target + "/" + names[i];
        EXPECT_TRUE(!fs::exists(path) || (i == 50 && ReadFile(path) == "old, replaced"));
      } else if (watcher.done[i].second) {
        EXPECT_EQ(ReadFile(target + "/" + names[i]), ReadFile(src + "/" + names[i]));
      }
    }
    EXPECT_EQ(failed, c.failures);
    EXPECT_EQ(watcher.foreignCalls, 0);
  }
}

// Copies of one directory that follow each other in the list are named by one job once their
// data is durable: a name that fails leaves its own pair not aligned, and the others of its
// directory are named all the same; a link refused falls back to a temporary name and a rename.
TEST_F(TransferWorkersTest, CopiesNamedDirectoryByDirectoryFailOneByOne) {
  AlignedList byDirectory;
  const std::string from = dir / "bydir";
  for (int i = 0; i < 300; ++i) {
    const std::string name = "d" + std::to_string(i / 150) + "/f" + std::to_string(i);
    WriteFile(from + "/" + name, std::string(static_cast<std::size_t>(100 + i), 'x') + name);
    byDirectory.push_back({from + "/" + name, name});
  }
  struct Case {
    CallKind kind;
    int nth;
    std::size_t failures;
  };
  int run = 0;
  for (const Case& c : {Case{CallKind::kRename, 1, 1}, Case{CallKind::kLink, 140, 0}}) {
    SCOPED_TRACE(kCallKindNames[static_cast<std::size_t>(c.kind)]);
    const std::string target = dir / ("named" + std::to_string(run++));
    AlignedList pairs;
    for (AlignedPair pair : byDirectory)
      pairs.push_back({pair.sourcePath, target + "/" + pair.targetPath});
    // One target stands already: its copy is renamed over it.
    WriteFile(pairs[40].targetPath, "old");
    platform.Reset();
    platform.FailNth(c.kind, c.nth, platform.errors().ioError);
    AlignmentOptions options;
    options.sourceDir = from;
    options.targetDir = target;
    options.pauseBeforeEachFile = std::chrono::milliseconds(0);
    LogFile log;
    log.Open(SystemPlatform(), target + ".log");
    Watcher watcher;
    const TransferResult result =
        testing::TestTransfer(platform, log, watcher, options, 0u).Run(pairs);
    EXPECT_TRUE(platform.Faulted());
    EXPECT_EQ(result.notAligned, c.failures);
    EXPECT_EQ(result.aligned, pairs.size() - c.failures);
    ASSERT_EQ(watcher.done.size(), pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const std::string& placed = pairs[i].targetPath;
      if (watcher.done[i].second) {
        EXPECT_EQ(ReadFile(placed), ReadFile(pairs[i].sourcePath)) << placed;
      } else {
        // Only the file renamed over stood before: it stands as it was.
        EXPECT_EQ(i, 40u);
        EXPECT_EQ(ReadFile(placed), "old");
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      EXPECT_NE(entry.path().filename().string().rfind(".corvata", 0), 0u) << entry.path();
    }
  }
}

// A naming that throws ends the transfer with what it threw; the copies its job had still to
// name are reported not aligned, and stand nowhere.
TEST_F(TransferWorkersTest, ANamingThatThrowsLeavesTheRestOfItsDirectoryNotAligned) {
  const std::string from = dir / "thrown";
  AlignedList pairs;
  // Fewer than a commit's batch: all are named by the one job that throws.
  for (int i = 0; i < 30; ++i) {
    const std::string name = "d/f" + std::to_string(i);
    WriteFile(from + "/" + name, "file " + std::to_string(i));
    pairs.push_back({from + "/" + name, (dir / "thrownTarget") + "/" + name});
  }
  platform.throwAtLink = 10;
  AlignmentOptions options;
  options.sourceDir = from;
  options.targetDir = dir / "thrownTarget";
  options.pauseBeforeEachFile = std::chrono::milliseconds(0);
  LogFile log;
  log.Open(SystemPlatform(), dir / "thrown.log");
  Watcher watcher;
  EXPECT_THROW(testing::TestTransfer(platform, log, watcher, options, 0u).Run(pairs),
               std::runtime_error);
  std::size_t aligned = 0;
  for (std::size_t i = 0; i < watcher.done.size(); ++i) {
    const bool there = fs::exists(pairs[i].targetPath);
    EXPECT_EQ(watcher.done[i].second, there) << pairs[i].targetPath;
    if (there) ++aligned;
  }
  // The nine named before the throw are reported aligned; the rest of its job, after the one
  // that threw, are reported not aligned.
  EXPECT_EQ(aligned, 9u);
  ASSERT_EQ(watcher.done.size(), pairs.size() - 1);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_TRUE(watcher.done[i].second) << i;
}

// A stop request: the copies in flight end whole and are reported, no other starts, and the
// transfer stops as it does between two files.
TEST_F(TransferWorkersTest, AStopLetsTheCopiesInFlightEndAndStartsNoMore) {
  const std::string target = dir / "stopped";
  MakeTree(target);
  Watcher watcher;
  watcher.stopAfter = 30;
  try {
    Run(target, std::chrono::milliseconds(0), target + ".log", watcher);
    ADD_FAILURE() << "the transfer went on to its end";
  } catch (const CorvataException& e) {
    EXPECT_STREQ(e.what(), kInterrupted);
  }
  const std::set<std::string> opened = platform.opened();
  std::size_t placed = 0;
  std::size_t reportedPlaced = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string path = target + "/" + names[i];
    if (i == 10 || i == 50 || i == 77) continue;
    if (i < watcher.done.size() && watcher.done[i].second) ++reportedPlaced;
    if (fs::exists(path)) {
      ++placed;
      EXPECT_EQ(ReadFile(path), ReadFile(src + "/" + names[i])) << names[i];
    }
    // Every copy that was begun ended in place.
    if (opened.count(src + "/" + names[i])) {
      EXPECT_TRUE(fs::exists(path)) << names[i];
    }
  }
  // Each file placed was reported, and none started after the request.
  EXPECT_GE(watcher.done.size(), 1u);
  EXPECT_LE(watcher.done.size(), 30u);
  EXPECT_EQ(placed, reportedPlaced);
  EXPECT_LT(placed, names.size() - 3);
  for (const auto& entry : fs::recursive_directory_iterator(target)) {
    EXPECT_NE(entry.path().filename().string().rfind(".corvata", 0), 0u) << entry.path();
  }
}

}  // namespace
}  // namespace corvata
