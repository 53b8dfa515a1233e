#include "fingerprint/tree_manifest.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "base/aligned_buffer.h"
#include "base/corvata_exception.h"
#include "base/escaped_text.h"
#include "base/parallel_for.h"
#include "base/shortened_name.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/blake2b.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/fingerprint_file.h"
#include "fs/list_files.h"
#include "fs/path_list.h"
#include "fs/path_syntax.h"
#include "fs/path_table.h"
#include "fs/path_text.h"
#include "fs/text_file.h"
#include "platform/file.h"

namespace corvata {
namespace {

// A listed file's path below the tree as a manifest writes it: '/' between levels on every
// system (on POSIX a backslash is part of a name and stays one).
std::string ManifestPathOf(const std::string& root, const std::string& full) {
  std::string below = PathBelow(root, full).value_or(full);
  const char separator = NativeSyntax().preferred;
  if (separator != '/') std::replace(below.begin(), below.end(), separator, '/');
  return below;
}

// The path the listing gave for below, a path of the scan's table.
std::string NativePath(const std::string& root, std::string_view below) {
  std::string native(below);
  const char separator = NativeSyntax().preferred;
  if (separator != '/') std::replace(native.begin(), native.end(), '/', separator);
  return JoinPath(root, native);
}

// Reads the file once for its record (counts already set); throws as ScanTree.
void ReadScanRecord(Platform& platform, AlignedBuffer& block, const std::string& full,
                    ScanRecord* record) {
  File file;
  ErrorCode error = File::OpenForReading(platform, full, &file);
  FileInfo info;
  if (error == 0) error = platform.StatHandle(file.get(), &info);
  FileDigest digest;
  if (error == 0) {
    error = DigestOpenFile(platform, file.get(), block, &digest, {.crc = record->counts});
  }
  if (error != 0) ThrowCannotRead(full, error);
  record->hash = digest.hash;
  record->size = digest.size;
  // The bits the copy gives its file: no set-user or set-group bit.
  record->mode = static_cast<std::uint16_t>(info.mode & 01777);
  record->crc = digest.crc;
}

// Lists the tree below dir into *scan, its paths sorted; throws as ScanTree.
void ListScan(Platform& platform, const std::string& dir, ScannedTree* scan,
              std::vector<bool>* counts) {
  scan->root = FullPathName(platform, dir);
  const ListedFile listed = [&](std::string&& full) {
    const std::string below = ManifestPathOf(scan->root, full);
    if (LeftOutOfManifest(below)) return;
    // The fingerprint's rule is on the text below the root, as ComputeTreeCrcs applies it; the
    // name it looks for holds no separator, so '/' in place of the system's changes nothing.
    counts->push_back(CountsInFingerprint(below));
    scan->paths.Add(below);
  };
  std::vector<ListingFailure> failures = ListFiles(platform, dir, listed, true);
  if (!failures.empty()) ThrowCannotRead(failures.front().path, failures.front().error);
  scan->order = scan->paths.SortedOrder();
}

// The records of one batch of a scan's files, from start on in path order, each read in full.
using ScanBatch = std::function<void(std::size_t start, const std::vector<ScanRecord>& records)>;

// Reads every file of the listing once, a batch at a time in path order, on the fingerprint's
// threads (counts[i]: the file at scan.paths[i] counts in the fingerprint), handing each batch
// to batch as it is read; throws as ScanTree.
void ReadInBatches(Platform& platform, const ScannedTree& scan, const std::vector<bool>& counts,
                   const ScanBatch& batch) {
  const std::size_t files = scan.order.size();
  const unsigned threads = FingerprintThreads(platform, files);
  std::vector<std::optional<AlignedBuffer>> blocks(threads);
  std::vector<ScanRecord> records;
  ForEachBatch(files, [&](std::size_t start, std::size_t count) {
    records.assign(count, ScanRecord{});
    for (std::size_t i = 0; i < count; ++i) records[i].counts = counts[scan.order[start + i]];
    ParallelFor(count, threads, [&](unsigned worker, std::size_t i) {
      if (platform.StopRequested()) throw StopException();
      if (!blocks[worker]) blocks[worker].emplace(kFingerprintReadBlock);
      ReadScanRecord(platform, *blocks[worker], NativePath(scan.root, scan.PathAt(start + i)),
                     &records[i]);
    });
    if (platform.StopRequested()) throw StopException();
    batch(start, records);
  });
  if (platform.StopRequested()) throw StopException();
}

// The walk of a tree's files and a manifest's entries, both by path, one file at a time: each
// difference is found in path order, so the first kept are the first by path, and the others
// are only counted.
class ManifestWalk {
 public:
  ManifestWalk(const ManifestEntries& entries, std::size_t kept)
      : entries_(entries), kept_(kept) {}

  // The next file of the tree by path, as its reading gave it.
  void File(std::string_view path, const ScanRecord& read) {
    while (entry_ < entries_.size() && entries_.PathAt(entry_) < path) {
      Note(Kind::kMissing, entries_.PathAt(entry_++));
    }
    if (entry_ == entries_.size() || entries_.PathAt(entry_) != path) {
      Note(Kind::kNotListed, path);
      return;
    }
    const ManifestRecord& listed = entries_.RecordAt(entry_++);
    if (read.size != listed.size || read.hash != listed.hash) Note(Kind::kChanged, path);
  }
  // After the tree's last file: the entries left have none.
  void Finish() {
    while (entry_ < entries_.size()) Note(Kind::kMissing, entries_.PathAt(entry_++));
  }

  std::vector<ManifestDifference> differences;
  std::size_t total = 0;

 private:
  using Kind = ManifestDifference::Kind;
  void Note(Kind kind, std::string_view path) {
    if (total++ < kept_) differences.push_back({kind, std::string(path)});
  }

  const ManifestEntries& entries_;
  const std::size_t kept_;
  std::size_t entry_ = 0;
};

// The manifest of scan, piece by piece: its header, then lines of about kPieceBytes at a time.
TextPieces ManifestPieces(const ScannedTree& scan, std::optional<int> version, std::size_t* next) {
  static constexpr std::size_t kPieceBytes = 64 * 1024;
  return [&scan, version, next](std::string* piece) {
    if (*next == 0) *piece = FormatManifestHeader(version, scan.fingerprint);
    for (std::size_t& k = *next; k < scan.records.size() && piece->size() < kPieceBytes; ++k) {
      const ScanRecord& record = scan.records[k];
      AppendManifestLine(scan.PathAt(k), record.hash, record.size, record.mode, piece);
    }
    return *next < scan.records.size();
  };
}

}  // namespace

void ScannedTree::Append(std::string_view path, const ScanRecord& record) {
  order.push_back(static_cast<std::uint32_t>(paths.size()));
  paths.Add(path);
  records.push_back(record);
}

ScannedTree ScanTree(Platform& platform, const std::string& dir) {
  ScannedTree scan;
  std::vector<bool> counts;
  ListScan(platform, dir, &scan, &counts);
  scan.records.reserve(scan.order.size());
  ReadInBatches(platform, scan, counts, [&](std::size_t, const std::vector<ScanRecord>& records) {
    for (const ScanRecord& record : records) {
      if (record.counts) scan.fingerprint ^= record.crc;
      scan.records.push_back(record);
    }
  });
  return scan;
}

Manifest ManifestOf(const ScannedTree& tree, std::optional<int> version) {
  Manifest manifest{version, tree.fingerprint, {}};
  manifest.entries.Reserve(tree.size());
  for (std::size_t k = 0; k < tree.size(); ++k) {
    const ScanRecord& record = tree.records[k];
    manifest.entries.Append(tree.PathAt(k), record.hash, record.size, record.mode);
  }
  return manifest;
}

std::string ManifestFilePath(const std::string& dir) {
  return dir + NativeSyntax().preferred + kManifestFileName;
}

ErrorCode WriteFingerprintAndManifest(Platform& platform, const std::string& sourceDir,
                                      const std::string& targetDir, std::optional<int> version,
                                      std::string* failedPath) {
  const ScannedTree scan = ScanTree(platform, sourceDir);
  const std::string fingerprintPath = FingerprintFilePath(targetDir);
  const std::string manifestPath = ManifestFilePath(targetDir);
  auto failed = [&](const std::string& path, ErrorCode error) {
    if (failedPath != nullptr) *failedPath = path;
    return error;
  };
  for (const std::string* path : {&fingerprintPath, &manifestPath}) {
    FileInfo old;
    if (platform.Stat(*path, true, &old) == 0 && old.type == FileType::kRegular && old.readOnly) {
      return failed(*path, platform.errors().accessDenied);
    }
  }
  // Both are made ready before either is put in place; the fingerprint file goes last, so that
  // a failure at any point leaves the old one as it was.
  const DurableWriting how = FingerprintFileWriting();
  StagedFile fingerprint;
  StagedFile manifest;
  if (ErrorCode error = StageFile(platform, targetDir, fingerprintPath,
                                  std::to_string(scan.fingerprint), how, &fingerprint)) {
    return failed(fingerprintPath, error);
  }
  // The manifest is written as it is formatted: a million lines are never one text in memory.
  std::size_t next = 0;
  if (ErrorCode error = StageFile(platform, targetDir, manifestPath,
                                  ManifestPieces(scan, version, &next), how, &manifest)) {
    DiscardFile(platform, fingerprint);
    return failed(manifestPath, error);
  }
  if (ErrorCode error = CommitFile(platform, manifest)) {
    DiscardFile(platform, fingerprint);
    return failed(manifestPath, error);
  }
  if (ErrorCode error = CommitFile(platform, fingerprint)) return failed(fingerprintPath, error);
  return 0;
}

namespace {

std::string CannotRead(Platform& platform, const std::string& path, ErrorCode error) {
  return "cannot read " + path + ": " + platform.DescribeError(error);
}

std::string LargerThanAllowed(const std::string& path) {
  return path + " is larger than " + std::to_string(kMaxManifestBytes) + " bytes";
}

}  // namespace

ManifestReading ReadManifestInPieces(Platform& platform, const std::string& dir,
                                     Manifest* manifest) {
  ManifestReading reading;
  if (manifest != nullptr) *manifest = {};
  const std::string path = ManifestFilePath(dir);
  FileHasher hash;
  Blake2b prehash(reading.prehash.size());
  ManifestParser parser;
  std::uint64_t size = 0;
  bool tooLarge = false;
  reading.readError = ReadInPieces(
      platform, path, kMaxManifestBytes,
      [&](std::string_view piece) {
        hash.Update(piece.data(), piece.size());
        prehash.Update(piece.data(), piece.size());
        if (manifest == nullptr) return;
        // A larger file is refused before its end: no room is made for more than may come.
        if (size != 0) parser.ExpectBytes(std::min(std::exchange(size, 0), kMaxManifestBytes));
        parser.Add(piece);
      },
      &tooLarge, &size);
  reading.hash = hash.Finish();
  prehash.Finish(reading.prehash.data());
  if (reading.readError != 0) {
    reading.readProblem = CannotRead(platform, path, reading.readError);
  } else if (tooLarge) {
    reading.readProblem = LargerThanAllowed(path);
  } else if (manifest != nullptr) {
    if (std::string problem = parser.Finish(manifest); !problem.empty()) {
      reading.parseProblem = path + ": " + problem;
    }
  }
  return reading;
}

std::string ReadManifestFile(Platform& platform, const std::string& dir, Manifest* manifest,
                             ErrorCode* readError) {
  ManifestReading reading = ReadManifestInPieces(platform, dir, manifest);
  if (readError != nullptr) *readError = reading.readError;
  return !reading.readProblem.empty() ? reading.readProblem : reading.parseProblem;
}

std::string ReadManifestBytes(Platform& platform, const std::string& dir, std::string* bytes,
                              ErrorCode* readError) {
  bytes->clear();
  if (readError != nullptr) *readError = 0;
  const std::string path = ManifestFilePath(dir);
  bool tooLarge = false;
  if (ErrorCode error = ReadWholeFile(platform, path, kMaxManifestBytes, bytes, &tooLarge)) {
    if (readError != nullptr) *readError = error;
    return CannotRead(platform, path, error);
  }
  return tooLarge ? LargerThanAllowed(path) : std::string();
}

std::string ParseManifestBytes(const std::string& dir, std::string_view bytes, Manifest* manifest) {
  std::string problem = ParseManifest(bytes, manifest);
  return problem.empty() ? problem : ManifestFilePath(dir) + ": " + problem;
}

std::vector<ManifestDifference> CompareWithManifest(const ScannedTree& tree,
                                                    const Manifest& manifest, std::size_t kept,
                                                    std::size_t* total) {
  ManifestWalk walk(manifest.entries, kept);
  for (std::size_t k = 0; k < tree.size(); ++k) walk.File(tree.PathAt(k), tree.records[k]);
  walk.Finish();
  if (total != nullptr) *total = walk.total;
  return std::move(walk.differences);
}

TreeComparison CompareTreeWithManifest(Platform& platform, const std::string& dir,
                                       const Manifest& manifest, std::size_t kept, bool keepCrcs) {
  ScannedTree scan;
  std::vector<bool> counts;
  ListScan(platform, dir, &scan, &counts);
  TreeComparison comparison;
  ManifestWalk walk(manifest.entries, kept);
  PathList counted(scan.root);
  std::vector<std::uint32_t> crcs;
  ReadInBatches(platform, scan, counts,
                [&](std::size_t start, const std::vector<ScanRecord>& records) {
                  for (std::size_t i = 0; i < records.size(); ++i) {
                    const ScanRecord& record = records[i];
                    walk.File(scan.PathAt(start + i), record);
                    if (!record.counts) continue;
                    comparison.fingerprint ^= record.crc;
                    if (!keepCrcs) continue;
                    counted.push_back(NativePath(scan.root, scan.PathAt(start + i)));
                    crcs.push_back(record.crc);
                  }
                });
  walk.Finish();
  comparison.differences = std::move(walk.differences);
  comparison.total = walk.total;
  if (keepCrcs) comparison.crcs = FileCrcMap(std::move(counted), std::move(crcs));
  return comparison;
}

std::string DescribeDifference(const ManifestDifference& difference) {
  static constexpr const char* kHow[] = {"missing", "not listed", "changed"};
  return ShortenedName(EscapeText(difference.path, KeptBytes::kPrintableUtf8)) + " " +
         kHow[static_cast<int>(difference.kind)];
}

std::optional<std::size_t> FindManifestIndex(const Manifest& manifest, const std::string& root,
                                             const std::string& full) {
  if (!PathBelow(root, full)) return std::nullopt;
  return manifest.entries.Find(ManifestPathOf(root, full));
}

const ManifestRecord* FindManifestEntry(const Manifest& manifest, const std::string& root,
                                        const std::string& full) {
  const std::optional<std::size_t> found = FindManifestIndex(manifest, root, full);
  return found ? &manifest.entries.RecordAt(*found) : nullptr;
}

}  // namespace corvata
