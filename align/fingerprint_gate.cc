#include "align/fingerprint_gate.h"

#include <utility>

#include "align/version_gate.h"
#include "base/corvata_exception.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fs/path_text.h"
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
// opened (logged as the gate without a manifest logs it). With kept, a small file read in whole
// is kept there.
std::optional<std::uint32_t> StoredFingerprint(Platform& platform, Log& log,
                                               const std::string& sourceDir,
                                               KeptFiles* kept = nullptr) {
  const std::string path = FingerprintFilePath(sourceDir);
  if (!platform.Exists(path)) {
    log.Write(kLogFingerprintNotFound);
    return std::nullopt;
  }
  FirstLine line = ReadFirstLine(platform, path, kept != nullptr);
  if (line.openError != 0) {
    log.Write(kLogErrorOpening, path.c_str());
    return std::nullopt;
  }
  if (line.readError != 0) {
    throw CorvataException("Error reading " + path + ": " + platform.DescribeError(line.readError));
  }
  if (kept != nullptr && line.whole) (*kept)[FullPathName(platform, path)] = std::move(*line.whole);
  return ParseFingerprintNumber(line.text);
}

// A signature file is a few lines; anything much larger is no signature.
constexpr std::uint64_t kMaxSignatureBytes = 64 * 1024;

// Why reading sourceDir's manifest failed (problem, with the system's readError), as the gate
// refuses it. A manifest that cannot be read (but is no file at all: that is the tree's content)
// is no damage of the source; it does not turn the check off either: it throws, and nothing is
// touched, as when any file of the tree cannot be read.
std::string ManifestReadFailure(Platform& platform, const std::string& sourceDir,
                                const std::string& problem, ErrorCode readError) {
  const Errors& errors = platform.errors();
  if (readError != 0 && readError != errors.isDirectory && readError != errors.invalidArgument) {
    ThrowCannotRead(ManifestFilePath(sourceDir), readError);
  }
  return kManifestMismatch + problem + ".";
}

// Checks that a key of trust signed sourceDir's manifest, which read with the BLAKE2b-512 hash
// prehash; a legacy signature, over the text itself, has the text read whole into *text.
// Returns why not, or empty with *release and *signer set.
std::string CheckSignature(Platform& platform, const std::string& sourceDir,
                           const MinisignPrehash& prehash, const TrustedKeys& trust,
                           SignedRelease* release, MinisignKeyId* signer, FileHash* signatureHash,
                           std::string* signatureText, std::optional<std::string>* text) {
  const std::string path = JoinPath(sourceDir, kManifestSignatureFileName);
  std::string read;
  bool tooLarge = false;
  if (!platform.Exists(path)) return "The manifest is not signed: " + path + " not found.";
  // A signature that is there but cannot be read says nothing of the source: the fault is the
  // reading's, as for any file of the tree.
  if (ErrorCode error = ReadWholeFile(platform, path, kMaxSignatureBytes, &read, &tooLarge)) {
    if (error != platform.errors().isDirectory && error != platform.errors().invalidArgument) {
      ThrowCannotRead(path, error);
    }
    return "The manifest's signature cannot be read: " + path + ": " +
           platform.DescribeError(error) + ".";
  }
  MinisignSignature signature;
  std::string problem =
      tooLarge ? "it is larger than a signature file" : ParseMinisignSignature(read, &signature);
  if (!problem.empty()) {
    return "The manifest's signature " + path + " is unusable: " + problem + ".";
  }
  *signatureHash = HashBytes(read);
  *signatureText = read;
  const std::string id = KeyIdToHex(signature.keyId);
  const TrustedKey* key = trust.Find(signature.keyId);
  if (key == nullptr) return "The manifest is signed by key " + id + " which is not trusted.";
  if (!signature.prehashed) {
    ErrorCode readError = 0;
    if (std::string failed = ReadManifestBytes(platform, sourceDir, &text->emplace(), &readError);
        !failed.empty()) {
      return ManifestReadFailure(platform, sourceDir, failed, readError);
    }
  }
  switch (signature.prehashed ? VerifyMinisignPrehashed(key->key, signature, prehash)
                              : VerifyMinisign(key->key, signature, **text)) {
    case MinisignVerdict::kValid:
      break;
    case MinisignVerdict::kWrongKey:
    case MinisignVerdict::kBadSignature:
      return "The manifest's signature by key " + id +
             " does not verify: the manifest is not the one that was signed.";
    case MinisignVerdict::kBadTrustedComment:
      return "The trusted comment of the manifest's signature by key " + id +
             " does not verify: it was changed after signing.";
  }
  std::string wrong;
  std::optional<SignedRelease> said = ParseTrustedComment(signature.trustedComment, &wrong);
  if (!said) {
    return "The manifest's signed trusted comment \"" + signature.trustedComment + "\" " + wrong +
           ".";
  }
  *release = std::move(*said);
  *signer = signature.keyId;
  return std::string();
}

// Why a manifest whose number is not stored, the fingerprint file's, does not match.
std::string NotTheFingerprintFilesNumber(const Manifest& manifest, std::uint32_t stored) {
  return kManifestMismatch + std::string("its fingerprint ") +
         std::to_string(manifest.fingerprint) + " is not " + kFingerprintFileName + "'s " +
         std::to_string(stored) + ".";
}

// Why one of the top files that vouch for the tree (the fingerprint file, the manifest, its
// signature) is there but is neither a file nor a directory (a pipe, a socket, a device, a link
// to one), or empty. Such a file vouches for nothing, and must not read as one that cannot be
// opened: that would let the tree through unchecked. A directory of one's name is the reading's
// own case (logged for the fingerprint file, a mismatch for the others).
std::string IrregularTopFile(Platform& platform, const std::string& sourceDir) {
  for (const char* name : {kFingerprintFileName, kManifestFileName, kManifestSignatureFileName}) {
    const std::string path = JoinPath(sourceDir, name);
    FileInfo info;
    if (platform.Stat(path, true, &info) == 0 && info.type == FileType::kOther) {
      return std::string(name == kFingerprintFileName ? "Fingerprint mismatch: "
                                                      : kManifestMismatch) +
             path + " is not a regular file.";
    }
  }
  return std::string();
}

// What a trusted key vouched for in a manifest's signature.
struct Vouched {
  SignedRelease release;
  MinisignKeyId signer{};
  FileHash signatureHash{};
  std::string signatureText;
  // A legacy signature's: the manifest's whole text, which it was verified over.
  std::optional<std::string> text;
};

// With a key trusted: empty when the signature of the manifest, read with prehash, verifies,
// into *vouched, else why not. Either way the log says what was checked.
std::string CheckAndLogSignature(Platform& platform, Log& log, const std::string& sourceDir,
                                 const MinisignPrehash& prehash, const TrustedKeys& trust,
                                 Vouched* vouched) {
  if (!trust.required) {
    log.Write("%s", "The manifest's signature was not checked: no key is trusted.");
    return {};
  }
  if (std::string problem =
          CheckSignature(platform, sourceDir, prehash, trust, &vouched->release, &vouched->signer,
                         &vouched->signatureHash, &vouched->signatureText, &vouched->text);
      !problem.empty()) {
    return problem;
  }
  const SignedRelease& release = vouched->release;
  log.Write("The manifest is signed by trusted key %s: %s", KeyIdToHex(vouched->signer).c_str(),
            ("version=" + std::to_string(release.version) +
             (release.tree ? " tree=" + *release.tree : std::string()))
                .c_str());
  return {};
}

// Reads sourceDir's manifest into *manifest, and *hash, its file's hash, or says why it is
// refused. No key trusted, it is parsed as it is read. With one, a first reading takes the hash
// a prehashed signature is over (a legacy one has the text read whole); only once that verifies
// is the manifest parsed, from the text, or as it is read again: bytes read then that are not the
// ones verified (the file changed between the two) are refused, not trusted.
std::string ReadVouchedManifest(Platform& platform, Log& log, const std::string& sourceDir,
                                const TrustedKeys& trust, Manifest* manifest, FileHash* hash,
                                Vouched* vouched) {
  ManifestReading reading =
      ReadManifestInPieces(platform, sourceDir, trust.required ? nullptr : manifest);
  if (!reading.readProblem.empty()) {
    return ManifestReadFailure(platform, sourceDir, reading.readProblem, reading.readError);
  }
  if (std::string problem =
          CheckAndLogSignature(platform, log, sourceDir, reading.prehash, trust, vouched);
      !problem.empty()) {
    return problem;
  }
  *hash = reading.hash;
  if (vouched->text) {
    *hash = HashBytes(*vouched->text);
    reading.parseProblem = ParseManifestBytes(sourceDir, *vouched->text, manifest);
    vouched->text.reset();
  } else if (trust.required) {
    const MinisignPrehash verified = reading.prehash;
    reading = ReadManifestInPieces(platform, sourceDir, manifest);
    if (!reading.readProblem.empty()) {
      return ManifestReadFailure(platform, sourceDir, reading.readProblem, reading.readError);
    }
    if (reading.prehash != verified) {
      *manifest = {};
      return kManifestMismatch + ManifestFilePath(sourceDir) + " changed while it was read.";
    }
  }
  return reading.parseProblem.empty() ? std::string()
                                      : kManifestMismatch + reading.parseProblem + ".";
}

// Compares the tree with manifest now, or, reading the top files only, defers it: the
// manifest's own number must still be the fingerprint file's, which needs no other file.
// Returns the reasons it does not match.
std::vector<std::string> CompareWithManifest(Platform& platform, Log& log,
                                             const std::string& sourceDir, const Manifest& manifest,
                                             GateReading reading, FingerprintGate* gate) {
  const bool deferred = reading == GateReading::kTopFiles;
  const std::optional<std::uint32_t> stored =
      StoredFingerprint(platform, log, sourceDir, deferred ? &gate->kept : nullptr);
  if (deferred) {
    if (stored && *stored != manifest.fingerprint) {
      return {NotTheFingerprintFilesNumber(manifest, *stored)};
    }
    gate->deferred = true;
    gate->verified = stored;
    return {};
  }
  // Each file is compared as its batch is read: the tree's records are never held whole.
  const bool keepCrcs = stored && reading == GateReading::kWholeTree;
  TreeComparison tree =
      CompareTreeWithManifest(platform, sourceDir, manifest, kManifestDifferencesNamed, keepCrcs);
  std::vector<std::string> reasons =
      DescribeManifestMismatch(tree.differences, tree.total, tree.fingerprint, manifest, stored);
  if (reasons.empty() && stored) {
    gate->verified = *stored;
    gate->checkedCrcs = std::move(tree.crcs);
  }
  return reasons;
}

FingerprintGate CheckAgainstManifest(Platform& platform, Log& log, const std::string& sourceDir,
                                     const TrustedKeys& trust, GateReading reading) {
  Manifest manifest;
  FileHash hash{};
  Vouched vouched;
  if (std::string problem =
          ReadVouchedManifest(platform, log, sourceDir, trust, &manifest, &hash, &vouched);
      !problem.empty()) {
    return Refused({problem});
  }
  // Reading the top files only, the version gate has read vs.txt and kept it: the aligner asks
  // then, so that the file is read once.
  if (reading != GateReading::kTopFiles) {
    if (std::string problem = ManifestVersionMismatch(platform, sourceDir, manifest, nullptr);
        !problem.empty()) {
      return Refused({problem});
    }
  }
  FingerprintGate gate;
  if (std::vector<std::string> reasons =
          CompareWithManifest(platform, log, sourceDir, manifest, reading, &gate);
      !reasons.empty()) {
    return Refused(std::move(reasons));
  }
  // Nothing compares a file with its entry any more: what stays is that the tree has a manifest.
  if (reading == GateReading::kWholeTreeVerdict) manifest.entries = {};
  gate.manifest = std::move(manifest);
  gate.manifestHash = hash;
  if (trust.required) {
    // What the key vouched for, which the rollback guard judges against what the target had.
    gate.signedTree =
        SignedTree{vouched.release.version, HashToHex(*gate.manifestHash), vouched.release.tree};
    gate.release = std::move(vouched.release);
    gate.signer = vouched.signer;
    gate.signatureHash = vouched.signatureHash;
  }
  // The manifest itself is not kept: its staged copy is made from the source like any other
  // file's, and must have the hash checked here.
  if (gate.deferred && trust.required) {
    gate.kept[FullPathName(platform, JoinPath(sourceDir, kManifestSignatureFileName))] =
        std::move(vouched.signatureText);
  }
  return gate;
}

}  // namespace

std::string ManifestVersionMismatch(Platform& platform, const std::string& sourceDir,
                                    const Manifest& manifest, KeptFiles* kept) {
  if (!manifest.version) return std::string();
  const std::string file = FindVersionFile(platform, FullPathName(platform, sourceDir));
  std::optional<int> source;
  if (kept == nullptr) {
    source = TreeVersion(platform, sourceDir);
  } else if (!file.empty()) {
    // Read once: the version gate's bytes, or these, which the staged copy is then made from.
    if (kept->find(file) == kept->end()) {
      FirstLine line = ReadFirstLine(platform, file, true);
      if (line.readError != 0) ThrowCannotRead(file, line.readError);
      if (line.whole) (*kept)[file] = std::move(*line.whole);
      source = line.openError != 0 ? 0 : ParseVersionNumber(line.text);
    } else {
      const std::string& bytes = kept->at(file);
      source = ParseVersionNumber(bytes.substr(0, bytes.find('\n')));
    }
  }
  // None found (or a failure to look, which must not read as damage): the version gate refuses
  // a copy without one, a move heeds none, and the tree's own vs.txt is listed.
  if (!source || *source == *manifest.version) return std::string();
  const std::string given = std::to_string(*manifest.version);
  return kManifestMismatch +
         ("its version " + given + " is not the source's vs.txt " + std::to_string(*source) + ".");
}

std::vector<std::string> ManifestMismatchReasons(const ScannedTree& tree, const Manifest& manifest,
                                                 std::optional<std::uint32_t> stored) {
  std::size_t total = 0;
  const std::vector<ManifestDifference> differences =
      CompareWithManifest(tree, manifest, kManifestDifferencesNamed, &total);
  return DescribeManifestMismatch(differences, total, tree.fingerprint, manifest, stored);
}

std::vector<std::string> DescribeManifestMismatch(const std::vector<ManifestDifference>& named,
                                                  std::size_t total, std::uint32_t treeFingerprint,
                                                  const Manifest& manifest,
                                                  std::optional<std::uint32_t> stored) {
  std::vector<std::string> reasons;
  for (const ManifestDifference& difference : named) {
    reasons.push_back(kManifestMismatch + DescribeDifference(difference) + ".");
  }
  if (total > kManifestDifferencesNamed) {
    reasons.push_back(
        kManifestMismatch + std::to_string(total - kManifestDifferencesNamed) +
        (total - kManifestDifferencesNamed == 1 ? " more difference." : " more differences."));
  }
  // A file that differs changes the fingerprint too: the numbers are said only when the files
  // alone do not tell.
  if (total == 0 && stored && *stored != manifest.fingerprint) {
    reasons.push_back(NotTheFingerprintFilesNumber(manifest, *stored));
  } else if (total == 0 && manifest.fingerprint != treeFingerprint) {
    reasons.push_back(kManifestMismatch + std::string("its fingerprint ") +
                      std::to_string(manifest.fingerprint) + " is not the tree's " +
                      std::to_string(treeFingerprint) + ".");
  }
  return reasons;
}

FingerprintGate CheckSourceFingerprint(Platform& platform, Log& log, const std::string& sourceDir,
                                       bool checkFingerprint, const TrustedKeys& trust,
                                       GateReading reading) {
  if (!checkFingerprint) return {};
  // An installed key directory that others could have emptied trusts no tree, signed or not.
  if (!trust.refusal.empty()) return Refused({trust.refusal});
  if (std::string problem = IrregularTopFile(platform, sourceDir); !problem.empty()) {
    return Refused({problem});
  }
  // Any entry of the manifest's name counts, so that a manifest made unreadable does not turn
  // the check off.
  if (platform.Exists(ManifestFilePath(sourceDir))) {
    return CheckAgainstManifest(platform, log, sourceDir, trust, reading);
  }
  if (trust.required) {
    return Refused({"The source has no signed manifest: " + ManifestFilePath(sourceDir) +
                    " not found, and a key is trusted."});
  }
  if (reading == GateReading::kTopFiles) {
    FingerprintGate gate;
    gate.verified = StoredFingerprint(platform, log, sourceDir, &gate.kept);
    gate.deferred = gate.verified.has_value();
    return gate;
  }
  std::uint32_t fingerprint = 0;
  FileCrcMap crcs;
  switch (CheckFingerprint(platform, sourceDir, &fingerprint,
                           reading == GateReading::kWholeTree ? &crcs : nullptr)) {
    case FingerprintVerdict::kNoFile:
      log.Write(kLogFingerprintNotFound);
      return {};
    case FingerprintVerdict::kCannotOpen:
      log.Write(kLogErrorOpening, FingerprintFilePath(sourceDir).c_str());
      return {};
    case FingerprintVerdict::kMatch: {
      FingerprintGate gate;
      gate.verified = fingerprint;
      gate.checkedCrcs = std::move(crcs);
      return gate;
    }
    case FingerprintVerdict::kMismatch:
      break;
  }
  return Refused({});
}

}  // namespace corvata
