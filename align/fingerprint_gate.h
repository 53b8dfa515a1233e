// The fingerprint gate: a source with a fingerprint file is aligned only when it matches it, a
// source with a manifest only when every file is as the manifest lists it, and, once a key is
// trusted, only a source whose manifest a trusted key signed.
#ifndef CORVATA_ALIGN_FINGERPRINT_GATE_H_
#define CORVATA_ALIGN_FINGERPRINT_GATE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "align/log.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/manifest.h"
#include "fingerprint/minisign.h"
#include "fingerprint/signed_tree.h"
#include "fingerprint/tree_manifest.h"
#include "fingerprint/trusted_keys.h"
#include "fs/text_file.h"
#include "platform/platform.h"

namespace corvata {

// At most this many differences from the manifest are named; a last line counts the others.
inline constexpr std::size_t kManifestDifferencesNamed = 5;

// How much of the source the gate reads.
enum class GateReading {
  kWholeTree,  // every file, compared now, the CRC of each kept in checkedCrcs
  // Every file, compared now, and only the verdict kept: for a run that compares nothing with
  // the source afterwards (a dry run without -changed), which need not hold a path and a CRC of
  // every file, nor the manifest's entries: manifest is given without them.
  kWholeTreeVerdict,
  // Only its fingerprint file, manifest and signature: the tree is compared as a staged copy
  // reads it (StageAndPlace), so that each file of the source is read once.
  kTopFiles,
};

struct FingerprintGate {
  bool passes = true;  // false: the source does not match its fingerprint file or manifest
  // The fingerprint the source matched; none when there was nothing to match.
  std::optional<std::uint32_t> verified;
  // With verified, read with GateReading::kWholeTree: the CRC of each file of the source that it
  // folds, as the check read it.
  FileCrcMap checkedCrcs;
  // When it does not pass for its manifest: what differs, one line each ("Manifest mismatch:
  // a.bat changed."), for the log and standard error.
  std::vector<std::string> reasons;
  // When it passes for its manifest: the manifest, which every file placed must then match.
  std::optional<Manifest> manifest = std::nullopt;
  // When it passes and a trusted key signed the source's manifest: what the key vouched for,
  // which the rollback guard then judges.
  std::optional<SignedTree> signedTree = std::nullopt;
  // When it passes with a manifest: the BLAKE2b-256 hash (file_hash.h) of the manifest's file,
  // exactly as read, checked and verified.
  std::optional<FileHash> manifestHash;
  // When it passes with a key trusted: the same hash of the signature's file as verified.
  std::optional<FileHash> signatureHash;
  // When it passes with a key trusted: what the verified trusted comment says, and the key.
  std::optional<SignedRelease> release;
  std::optional<MinisignKeyId> signer;
  // kTopFiles, when there is something to compare the tree with: the tree was not read, and
  // verified (the fingerprint file's number) and manifest are what it must match.
  bool deferred = false;
  // kTopFiles: the small top files read in whole (the fingerprint file when small, the
  // manifest's signature), which their copies are written from. Not the manifest: its copy is
  // made from the source and must have manifestHash.
  KeptFiles kept;
};

// The reasons a tree read in full does not match manifest (and stored, the fingerprint file's
// number, when there is one), one line each ("Manifest mismatch: a.bat changed."), the first
// kManifestDifferencesNamed differences named; empty when it matches.
std::vector<std::string> ManifestMismatchReasons(const ScannedTree& tree, const Manifest& manifest,
                                                 std::optional<std::uint32_t> stored);
// The same reasons for differences found by a caller that compared the tree as it read it:
// named, the first kManifestDifferencesNamed of them by path, of total in all, and the
// exclusive-or of the CRCs of the files that count in the tree's fingerprint.
std::vector<std::string> DescribeManifestMismatch(const std::vector<ManifestDifference>& named,
                                                  std::size_t total, std::uint32_t treeFingerprint,
                                                  const Manifest& manifest,
                                                  std::optional<std::uint32_t> stored);

// Why the version manifest gives is not the number of sourceDir's vs.txt (the version gate's
// reading: the nearest one), or empty; a manifest that gives none, or a source without one,
// says nothing of it. With kept, the file's bytes there are read instead of it, or it is read
// and kept there.
std::string ManifestVersionMismatch(Platform& platform, const std::string& sourceDir,
                                    const Manifest& manifest, KeptFiles* kept);

// Passes untouched when checkFingerprint is false. Else the source must match its fingerprint
// file, when it has a readable one ("Fingerprint file not found" logged otherwise), and its
// manifest, when it has one: every file listed with its size and hash, no other, the numbers
// alike. With trust.required, only a manifest a trusted key signed (checked before it is
// parsed), its trusted comment giving "version=N"; with trust.refusal, none. kTopFiles reads
// only the top files and defers the tree's comparison (and ManifestVersionMismatch) to the
// caller. A file there that cannot be read, or a tree that cannot be read in full, throws
// CorvataException. The manual page says every rule.
FingerprintGate CheckSourceFingerprint(Platform& platform, Log& log, const std::string& sourceDir,
                                       bool checkFingerprint, const TrustedKeys& trust = {},
                                       GateReading reading = GateReading::kWholeTree);

// The gate as the aligner asks it: CheckSourceFingerprint, or a test's double.
using SourceGate = std::function<FingerprintGate(
    Platform& platform, Log& log, const std::string& sourceDir, bool checkFingerprint,
    const TrustedKeys& trust, GateReading reading)>;

}  // namespace corvata

#endif  // CORVATA_ALIGN_FINGERPRINT_GATE_H_
