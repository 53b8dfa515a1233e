// The CRC-32 of the fingerprint (ISO-HDLC: the one of zip, PNG and cksum -a crc32b), from a fast
// library of the system the program is built for; CMake picks the implementation file.
#ifndef CORVATA_FINGERPRINT_CRC32_H_
#define CORVATA_FINGERPRINT_CRC32_H_

#include <cstddef>
#include <cstdint>

namespace corvata {

// Continues crc, a finished CRC of the bytes before (0 for none), over size more bytes and
// returns the finished CRC of them all, so that a file can be fed block by block.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_CRC32_H_
