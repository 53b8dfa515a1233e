// The fingerprint gate: a source with a fingerprint file is aligned only when it matches it.
#ifndef CORVATA_ALIGN_FINGERPRINT_GATE_H_
#define CORVATA_ALIGN_FINGERPRINT_GATE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "align/log.h"
#include "fingerprint/fingerprint.h"
#include "platform/platform.h"

namespace corvata {

struct FingerprintGate {
  bool passes = true;  // false: the source does not match its fingerprint file
  // The fingerprint the source matched; none when there was nothing to match.
  std::optional<std::uint32_t> verified;
  // With verified: the CRC of each file of the source that it folds, as the check read it.
  FileCrcMap checkedCrcs;
};

// Passes without a check when checkFingerprint is false, touching nothing. Otherwise passes when
// sourceDir has no readable fingerprint file (each logged: "Fingerprint file not found", "Error
// opening <path> file.") or one it matches, which is then verified. A fingerprint file that
// opened but cannot be read, and a tree that cannot be read in full, throw CorvataException.
FingerprintGate CheckSourceFingerprint(Platform& platform, Log& log, const std::string& sourceDir,
                                       bool checkFingerprint);

}  // namespace corvata

#endif  // CORVATA_ALIGN_FINGERPRINT_GATE_H_
