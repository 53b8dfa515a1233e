// The CRC-32 of ISO-HDLC computed byte by byte with the classic 256-entry table: the plain
// definition that the program's fast CRC is checked and measured against. Tests and benchmarks
// only; the program itself never uses it.
#ifndef CORVATA_FINGERPRINT_TABLE_CRC32_H_
#define CORVATA_FINGERPRINT_TABLE_CRC32_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvata {

inline constexpr std::array<std::uint32_t, 256> kCrc32Table = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int step = 0; step < 8; ++step) r = (r & 1) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    table[i] = r;
  }
  return table;
}();

// Continues crc (a finished CRC of the bytes before, 0 for none) over size more bytes.
inline std::uint32_t TableCrc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t r = ~crc;
  for (std::size_t i = 0; i < size; ++i) r = (r >> 8) ^ kCrc32Table[(r ^ p[i]) & 0xFFu];
  return ~r;
}

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_TABLE_CRC32_H_
