#include <libdeflate.h>

#include "fingerprint/crc32.h"

namespace corvata {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  // libdeflate presets and complements the register itself, as the contract wants.
  return libdeflate_crc32(crc, data, size);
}

}  // namespace corvata
