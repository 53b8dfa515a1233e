#include "fingerprint/blake2b.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvata {
namespace {

constexpr std::uint64_t kIv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

constexpr std::uint8_t kSigma[12][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                         {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
                                         {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
                                         {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
                                         {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
                                         {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
                                         {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
                                         {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
                                         {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
                                         {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
                                         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                         {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

constexpr std::uint64_t RotateRight(std::uint64_t x, int n) { return x >> n | x << (64 - n); }

// Little-endian whatever the processor. The copy is one load; the loop of shifts, which gives the
// same value anywhere, costs a third of the hash's speed where it is not folded into one (-O2).
inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t value;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&value, p, sizeof value);
  } else {
    value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  }
  return value;
}

// inline: at -O2 the compiler would otherwise call it, 96 times a block.
inline void Mix(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d,
                std::uint64_t x, std::uint64_t y) {
  a += b + x;
  d = RotateRight(d ^ a, 32);
  c += d;
  b = RotateRight(b ^ c, 24);
  a += b + y;
  d = RotateRight(d ^ a, 16);
  c += d;
  b = RotateRight(b ^ c, 63);
}

}  // namespace

Blake2b::Blake2b(std::size_t digestSize) : digestSize_(std::clamp<std::size_t>(digestSize, 1, 64)) {
  std::copy(std::begin(kIv), std::end(kIv), h_.begin());
  // The parameter block of an unkeyed hash: digest size, no key, fan-out 1, depth 1.
  h_[0] ^= 0x01010000ULL ^ digestSize_;
}

void Blake2b::Compress(const std::uint8_t* block, bool last) {
  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = Load64(block + 8 * i);
  std::uint64_t v0 = h_[0], v1 = h_[1], v2 = h_[2], v3 = h_[3], v4 = h_[4], v5 = h_[5], v6 = h_[6],
                v7 = h_[7], v8 = kIv[0], v9 = kIv[1], v10 = kIv[2], v11 = kIv[3],
                v12 = kIv[4] ^ counter_[0], v13 = kIv[5] ^ counter_[1],
                v14 = last ? ~kIv[6] : kIv[6], v15 = kIv[7];
  // Fully unrolled, v0..v15 stay in registers and the schedule's indices become constants.
#pragma GCC unroll 12
  for (int r = 0; r < 12; ++r) {
    const std::uint8_t* s = kSigma[r];
    Mix(v0, v4, v8, v12, m[s[0]], m[s[1]]);
    Mix(v1, v5, v9, v13, m[s[2]], m[s[3]]);
    Mix(v2, v6, v10, v14, m[s[4]], m[s[5]]);
    Mix(v3, v7, v11, v15, m[s[6]], m[s[7]]);
    Mix(v0, v5, v10, v15, m[s[8]], m[s[9]]);
    Mix(v1, v6, v11, v12, m[s[10]], m[s[11]]);
    Mix(v2, v7, v8, v13, m[s[12]], m[s[13]]);
    Mix(v3, v4, v9, v14, m[s[14]], m[s[15]]);
  }
  h_[0] ^= v0 ^ v8;
  h_[1] ^= v1 ^ v9;
  h_[2] ^= v2 ^ v10;
  h_[3] ^= v3 ^ v11;
  h_[4] ^= v4 ^ v12;
  h_[5] ^= v5 ^ v13;
  h_[6] ^= v6 ^ v14;
  h_[7] ^= v7 ^ v15;
}

void Blake2b::Update(const void* data, std::size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  auto advance = [this](std::uint64_t bytes) {
    counter_[0] += bytes;
    if (counter_[0] < bytes) ++counter_[1];
  };
  // The last block is compressed differently, so a full block waits until more bytes come.
  if (pendingSize_ > 0 && size > 128 - pendingSize_) {
    const std::size_t fill = 128 - pendingSize_;
    std::memcpy(pending_.data() + pendingSize_, in, fill);
    in += fill;
    size -= fill;
    advance(128);
    Compress(pending_.data(), false);
    pendingSize_ = 0;
  }
  // Whole blocks straight from the caller's bytes, with at least one byte left behind them.
  for (; size > 128; in += 128, size -= 128) {
    advance(128);
    Compress(in, false);
  }
  std::memcpy(pending_.data() + pendingSize_, in, size);
  pendingSize_ += size;
}

void Blake2b::Finish(std::uint8_t* out) {
  counter_[0] += pendingSize_;
  if (counter_[0] < pendingSize_) ++counter_[1];
  std::fill(pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_), pending_.end(), 0);
  Compress(pending_.data(), true);
  for (std::size_t i = 0; i < digestSize_; ++i) {
    out[i] = static_cast<std::uint8_t>(h_[i / 8] >> (8 * (i % 8)));
  }
}

}  // namespace corvata
