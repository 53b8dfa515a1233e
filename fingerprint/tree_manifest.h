// A tree and its manifest (manifest.h): the tree read once for both its fingerprint and the
// hash of every file, the manifest written beside the fingerprint file, read back, and the
// tree compared with it. The reading runs on the fingerprint's threads (file_crc_pool.h), so
// the Platform must take file calls from several threads at once, as for fingerprint.h.
#ifndef CORVATA_FINGERPRINT_TREE_MANIFEST_H_
#define CORVATA_FINGERPRINT_TREE_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fingerprint/file_digest.h"
#include "fingerprint/fingerprint.h"
#include "fingerprint/manifest.h"
#include "fingerprint/minisign.h"
#include "fs/path_table.h"
#include "platform/platform.h"

namespace corvata {

// What the reading of one file of a scan gave.
struct ScanRecord {
  FileHash hash{};
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t mode = 0;
  bool counts = false;  // the fingerprint takes it
};

// A tree read once and kept compactly, for trees of millions of files: every file's path below
// the root once, in the manifest's form, and what its reading gave, in the order of the paths;
// no string a file.
struct ScannedTree {
  std::uint32_t fingerprint = 0;  // as ComputeFingerprint gives it
  std::string root;               // FullPathName of the tree's directory
  PathTable paths;                // below root, '/' between levels; LeftOutOfManifest's not
  std::vector<std::uint32_t> order;  // the indices of paths, sorted by their bytes
  std::vector<ScanRecord> records;   // records[k] is the file at paths[order[k]]

  std::size_t size() const { return records.size(); }
  // The k-th file by path.
  std::string_view PathAt(std::size_t k) const { return paths[order[k]]; }
  // Adds a file after every one before it in path order: a tree told, not read (tests).
  void Append(std::string_view path, const ScanRecord& record);
};

// Reads every file below dir once (ListFiles with recursion, links followed): its CRC when
// CountsInFingerprint takes it, its hash, size (the bytes read) and mode (the bits a copy gives
// it). Errors and the stop rule are ComputeTreeCrcs's.
ScannedTree ScanTree(Platform& platform, const std::string& dir);

// The manifest of a scanned tree.
Manifest ManifestOf(const ScannedTree& tree, std::optional<int> version);

// dir's "fgprint.txt.manifest", joined with the system's separator.
std::string ManifestFilePath(const std::string& dir);

// -getfingerprint with its manifest: scans sourceDir once, then replaces targetDir's
// "fgprint.txt" (WriteFingerprintFile's number) and its manifest (with version, the source's
// vs.txt number, when given) as FingerprintFileWriting says, both written before either is put in
// place and the fingerprint file last: a failed run leaves the old fingerprint file, and at
// worst a new manifest that the old number refutes, which a check refuses rather than trusts.
// A read-only one of the two is refused before anything is written. Returns 0, or the first
// error with *failedPath (when given) the file it concerns; throws as ScanTree.
ErrorCode WriteFingerprintAndManifest(Platform& platform, const std::string& sourceDir,
                                      const std::string& targetDir, std::optional<int> version,
                                      std::string* failedPath = nullptr);

// A reading of dir's manifest, a piece at a time (ReadInPieces): what it took of the bytes as
// they came, and what was wrong. No more of the text is in memory than a piece and a line.
struct ManifestReading {
  // Why the file could not be read in full ("cannot read PATH: ...", "PATH is larger than N
  // bytes"), or empty; with readError the system's error when it could not be read at all.
  std::string readProblem;
  ErrorCode readError = 0;
  // Why what was read is no manifest ("PATH: line 3: ..."), or empty; empty too when it was
  // not parsed.
  std::string parseProblem;
  FileHash hash{};             // the file's hash as a manifest lists a file (file_hash.h)
  MinisignPrehash prehash{};   // its BLAKE2b-512, which a prehashed signature signs
};
// Reads dir's manifest and takes its hashes; with manifest, parses it too, into *manifest when
// it is well-formed (else left empty). Larger manifests than kMaxManifestBytes are refused.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 30;
ManifestReading ReadManifestInPieces(Platform& platform, const std::string& dir,
                                     Manifest* manifest = nullptr);

// ReadManifestInPieces's two problems as one: empty, or why the manifest cannot be used.
std::string ReadManifestFile(Platform& platform, const std::string& dir, Manifest* manifest,
                             ErrorCode* readError = nullptr);

// The whole text of dir's manifest into *bytes, for a signature over the text itself, and the
// parse of such a text; their problems are ReadManifestInPieces's.
std::string ReadManifestBytes(Platform& platform, const std::string& dir, std::string* bytes,
                              ErrorCode* readError = nullptr);
std::string ParseManifestBytes(const std::string& dir, std::string_view bytes, Manifest* manifest);

// One way in which a tree differs from its manifest, by the path below the tree.
struct ManifestDifference {
  enum class Kind { kMissing, kNotListed, kChanged };
  Kind kind;
  std::string path;
  bool operator==(const ManifestDifference&) const = default;
};

// Every difference between the tree's files and the manifest's entries, sorted by path: an
// entry with no file, a file with no entry, a file whose size or hash is not its entry's. The
// mode is not compared: it is what a copy gives the file, which the system it is read on shapes.
// Only the first kept are returned; with total, how many there are.
std::vector<ManifestDifference> CompareWithManifest(const ScannedTree& tree,
                                                    const Manifest& manifest,
                                                    std::size_t kept = SIZE_MAX,
                                                    std::size_t* total = nullptr);

// What a tree compared with its manifest as it was read gave.
struct TreeComparison {
  std::uint32_t fingerprint = 0;                // as ComputeFingerprint gives it
  std::vector<ManifestDifference> differences;  // the first kept, by path, as CompareWithManifest
  std::size_t total = 0;                        // how many differences there are
  // With CRCs kept: the files the fingerprint folds, as ComputeTreeCrcs keeps them.
  FileCrcMap crcs;
};

// Reads every file below dir once, as ScanTree does, and compares each with its entry of manifest
// as soon as its batch is read, so that what is held is the listing and its order, the
// manifest, and the records of one batch, not of the whole tree. The differences are
// CompareWithManifest's; with keepCrcs, the CRCs are kept for a caller that compares other
// files with them later. Throws as ScanTree.
TreeComparison CompareTreeWithManifest(Platform& platform, const std::string& dir,
                                       const Manifest& manifest, std::size_t kept, bool keepCrcs);

// "sub/a.bat changed", "e.bat not listed", "b.txt missing", the path escaped as in the manifest
// and shortened as ShortenedName does (base/shortened_name.h).
std::string DescribeDifference(const ManifestDifference& difference);

// The entry of manifest for the file at full, a path the listing of the tree at root (its
// FullPathName) gives: its index, or nothing when the manifest lists no such file or full lies
// outside root; FindManifestEntry gives its record, or null.
std::optional<std::size_t> FindManifestIndex(const Manifest& manifest, const std::string& root,
                                             const std::string& full);
const ManifestRecord* FindManifestEntry(const Manifest& manifest, const std::string& root,
                                        const std::string& full);

}  // namespace corvata

#endif  // CORVATA_FINGERPRINT_TREE_MANIFEST_H_
