#include "align/fingerprint_gate.h"

#include <utility>

#include "fingerprint/fingerprint_file.h"

namespace corvata {

FingerprintGate CheckSourceFingerprint(Platform& platform, Log& log, const std::string& sourceDir,
                                       bool checkFingerprint) {
  if (!checkFingerprint) return {};
  std::uint32_t fingerprint = 0;
  FileCrcMap crcs;
  switch (CheckFingerprint(platform, sourceDir, &fingerprint, &crcs)) {
    case FingerprintVerdict::kNoFile:
      log.Write(kLogFingerprintNotFound);
      return {};
    case FingerprintVerdict::kCannotOpen:
      log.Write(kLogErrorOpening, FingerprintFilePath(sourceDir).c_str());
      return {};
    case FingerprintVerdict::kMatch:
      return {true, fingerprint, std::move(crcs)};
    case FingerprintVerdict::kMismatch:
      break;
  }
  return {false, std::nullopt, {}};
}

}  // namespace corvata
