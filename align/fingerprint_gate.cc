#include "align/fingerprint_gate.h"

#include <utility>

#include "base/corvata_exception.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

constexpr char kManifestMismatch[] = "Manifest mismatch: ";

FingerprintGate Refused(std::vector<std::string> reasons) {
  FingerprintGate gate;
  gate.passes = false;
  gate.reasons = std::move(reasons);
  return gate;
}

// The number in sourceDir's fingerprint file, or nothing when there is none or it cannot be
// opened (logged as the gate without a manifest logs it).
std::optional<std::uint32_t> StoredFingerprint(Platform& platform, Log& log,
                                               const std::string& sourceDir) {
  const std::string path = FingerprintFilePath(sourceDir);
  if (!platform.Exists(path)) {
    log.Write(kLogFingerprintNotFound);
    return std::nullopt;
  }
  FirstLine line = ReadFirstLine(platform, path);
  if (line.openError != 0) {
    log.Write(kLogErrorOpening, path.c_str());
    return std::nullopt;
  }
  if (line.readError != 0) {
    throw CorvataException("Error reading " + path + ": " + platform.DescribeError(line.readError));
  }
  return ParseFingerprintNumber(line.text);
}

FingerprintGate CheckAgainstManifest(Platform& platform, Log& log, const std::string& sourceDir) {
  Manifest manifest;
  if (std::string problem = ReadManifestFile(platform, sourceDir, &manifest); !problem.empty()) {
    return Refused({kManifestMismatch + problem + "."});
  }
  const std::optional<std::uint32_t> stored = StoredFingerprint(platform, log, sourceDir);
  ScannedTree tree = ScanTree(platform, sourceDir);

  std::vector<std::string> reasons;
  const std::vector<ManifestDifference> differences = CompareWithManifest(tree, manifest);
  for (std::size_t i = 0; i < differences.size() && i < kManifestDifferencesNamed; ++i) {
    reasons.push_back(kManifestMismatch + DescribeDifference(differences[i]) + ".");
  }
  if (differences.size() > kManifestDifferencesNamed) {
    reasons.push_back(kManifestMismatch +
                      std::to_string(differences.size() - kManifestDifferencesNamed) +
                      (differences.size() - kManifestDifferencesNamed == 1 ? " more difference."
                                                                           : " more differences."));
  }
  // A file that differs changes the fingerprint too: the numbers are said only when the files
  // alone do not tell.
  if (differences.empty() && stored && *stored != manifest.fingerprint) {
    reasons.push_back(kManifestMismatch + std::string("its fingerprint ") +
                      std::to_string(manifest.fingerprint) + " is not " + kFingerprintFileName +
                      "'s " + std::to_string(*stored) + ".");
  } else if (differences.empty() && manifest.fingerprint != tree.fingerprint) {
    reasons.push_back(kManifestMismatch + std::string("its fingerprint ") +
                      std::to_string(manifest.fingerprint) + " is not the tree's " +
                      std::to_string(tree.fingerprint) + ".");
  }
  if (!reasons.empty()) return Refused(std::move(reasons));
  FingerprintGate gate;
  if (stored) gate = {true, *stored, std::move(tree.crcs), {}, {}};
  gate.manifest = std::move(manifest);
  return gate;
}

}  // namespace

FingerprintGate CheckSourceFingerprint(Platform& platform, Log& log, const std::string& sourceDir,
                                       bool checkFingerprint) {
  if (!checkFingerprint) return {};
  // Any entry of the manifest's name counts, so that a manifest made unreadable does not turn
  // the check off.
  if (platform.Exists(ManifestFilePath(sourceDir))) {
    return CheckAgainstManifest(platform, log, sourceDir);
  }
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
      return {true, fingerprint, std::move(crcs), {}, {}};
    case FingerprintVerdict::kMismatch:
      break;
  }
  return {false, std::nullopt, {}, {}, {}};
}

}  // namespace corvata
