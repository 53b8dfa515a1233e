// A hash for tests that need many distinct ones without hashing anything: its bytes count up
// from seed, so two seeds far enough apart never give the same hash.
#ifndef CORVATA_TESTING_SEEDED_HASH_H_
#define CORVATA_TESTING_SEEDED_HASH_H_

#include <cstddef>
#include <cstdint>

#include "fingerprint/file_hash.h"

namespace corvata::testing {

inline FileHash SeededHash(std::size_t seed) {
  FileHash hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(seed + i);
  return hash;
}

}  // namespace corvata::testing

#endif  // CORVATA_TESTING_SEEDED_HASH_H_
