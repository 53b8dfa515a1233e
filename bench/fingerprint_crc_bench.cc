// The CRC-32 kernel the fingerprint uses against the byte-at-a-time table method, in bytes per
// second, on buffers already in the cache and on one larger than it.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fingerprint/table_crc32.h"

namespace {

std::vector<unsigned char> Buffer(std::size_t size) {
  std::mt19937 random(1);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

void BM_Libdeflate(benchmark::State& state) {
  const auto bytes = Buffer(static_cast<std::size_t>(state.range(0)));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = libdeflate_crc32(crc, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Table(benchmark::State& state) {
  const auto bytes = Buffer(static_cast<std::size_t>(state.range(0)));
  std::uint32_t crc = 0;
  for (auto _ : state) {
    crc = corvata::TableCrc32(crc, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// 4 KiB is a small file, 128 KiB the reader's block, 64 MiB a large file streamed from memory.
BENCHMARK(BM_Libdeflate)->Arg(4 << 10)->Arg(128 << 10)->Arg(64 << 20);
BENCHMARK(BM_Table)->Arg(4 << 10)->Arg(128 << 10)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
