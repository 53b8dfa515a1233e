// What the transfer (Transfer::Run) costs per file beyond its fixed pause: the pause is taken out (Sleep does
// nothing), the rest is the real work on a real disk. ReplaceByCopy alone is the floor.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "align/transfer.h"
#include "testing/test_job.h"
#include "align/log_file.h"
#include "align/replace_file.h"
#include "bench/quiet_engine.h"

namespace corvata {
namespace {

namespace fs = std::filesystem;


// The same without making anything durable: the difference is what durability costs a file.
class NoPauseNoSync : public NoPause {
 public:
  ErrorCode SyncData(Handle) override { return 0; }
  ErrorCode SyncDirectory(const std::string&) override { return 0; }
};


// n small files below a fresh directory, and the pairs that copy them to a second one.
class SmallFiles {
 public:
  explicit SmallFiles(int n) {
    const char* base = std::getenv("CORVATA_BENCH_DIR");
    root_ = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
            ("corvata-transfer-" + std::to_string(std::random_device{}()));
    const std::string text(4096, 'x');
    for (int i = 0; i < n; ++i) {
      // Appended piece by piece: GCC 12 warns falsely on a literal + std::string chain here.
      std::string rel = "d";
      rel += std::to_string(i / 100);
      rel += "/f";
      rel += std::to_string(i);
      rel += ".txt";
      fs::create_directories((root_ / "src" / rel).parent_path());
      std::ofstream(root_ / "src" / rel) << text;
      list.push_back({(root_ / "src" / rel).string(), (root_ / "dst" / rel).string()});
    }
  }
  ~SmallFiles() { fs::remove_all(root_); }

  AlignedList list;

 private:
  fs::path root_;
};

template <typename PlatformWithoutPause>
void BM_TransferFilesPerFile(benchmark::State& state) {
  SmallFiles files(static_cast<int>(state.range(0)));
  PlatformWithoutPause platform;
  QuietProgress progress;
  LogFile closedLog;
  testing::TestTransfer transfer(platform, closedLog, progress, AlignmentOptions{});
  // The first round creates the targets; the timed ones replace them, as a repeated run does.
  transfer.Run(files.list);
  for (auto _ : state) transfer.Run(files.list);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TransferFilesPerFile<NoPause>)
    ->Name("BM_TransferFilesPerFile")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_TransferFilesPerFile<NoPauseNoSync>)
    ->Name("BM_TransferFilesPerFileWithoutSync")
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReplaceByCopyPerFile(benchmark::State& state) {
  SmallFiles files(static_cast<int>(state.range(0)));
  Platform& platform = SystemPlatform();
  QuietProgress progress;
  LogFile closedLog;
  NoPause noPause;
  // The first round makes the directories.
  testing::TestTransfer(noPause, closedLog, progress, AlignmentOptions{}).Run(files.list);
  for (auto _ : state) {
    for (const AlignedPair& pair : files.list) {
      benchmark::DoNotOptimize(ReplaceByCopy(platform, pair.sourcePath, pair.targetPath));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["per_file"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplaceByCopyPerFile)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvata

BENCHMARK_MAIN();
