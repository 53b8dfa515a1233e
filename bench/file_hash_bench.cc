// Picks the manifest's file hash: SHA-256 against BLAKE2b-256 (libsodium's crypto_hash_sha256 and
// crypto_generichash, and the program's own BLAKE2b, fingerprint/blake2b.h), each reading one file
// in the fingerprint's 128 KiB blocks, as the check does. Prints the median time of each over RUNS
// passes, the file read from the page cache. Usage: file_hash_bench FILE [RUNS]
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fingerprint/file_hash.h"

namespace {

constexpr std::size_t kBlock = 128 * 1024;

double MedianMs(const std::string& path, int runs, const std::function<void(std::FILE*)>& hash) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    const auto start = std::chrono::steady_clock::now();
    hash(file);
    const auto end = std::chrono::steady_clock::now();
    std::fclose(file);
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: file_hash_bench FILE [RUNS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
  std::vector<unsigned char> block(kBlock);
  unsigned char digest[32];
  const double read = MedianMs(path, runs, [&](std::FILE* f) {
    while (std::fread(block.data(), 1, kBlock, f) > 0) {
    }
  });
  const double sha = MedianMs(path, runs, [&](std::FILE* f) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (std::size_t got; (got = std::fread(block.data(), 1, kBlock, f)) > 0;) {
      crypto_hash_sha256_update(&state, block.data(), got);
    }
    crypto_hash_sha256_final(&state, digest);
  });
  const double blake = MedianMs(path, runs, [&](std::FILE* f) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof digest);
    for (std::size_t got; (got = std::fread(block.data(), 1, kBlock, f)) > 0;) {
      crypto_generichash_update(&state, block.data(), got);
    }
    crypto_generichash_final(&state, digest, sizeof digest);
  });
  const double own = MedianMs(path, runs, [&](std::FILE* f) {
    corvata::FileHasher hasher;
    for (std::size_t got; (got = std::fread(block.data(), 1, kBlock, f)) > 0;) {
      hasher.Update(block.data(), got);
    }
    hasher.Finish();
  });
  std::printf("read only    median %8.1f ms\n", read);
  std::printf("SHA-256      median %8.1f ms\n", sha);
  std::printf("BLAKE2b-256  median %8.1f ms  (%.2fx SHA-256's time)\n", blake, blake / sha);
  std::printf("BLAKE2b-256, the program's own  median %8.1f ms  (%.2fx libsodium's time)\n", own,
              own / blake);
  return 0;
}
