#include <zlib.h>

#include "fingerprint/crc32.h"

namespace corvata {

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  // crc32_z takes a size_t length; zlib presets and complements the register as libdeflate does.
  return static_cast<std::uint32_t>(crc32_z(crc, static_cast<const Bytef*>(data), size));
}

}  // namespace corvata
