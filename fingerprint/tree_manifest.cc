#include "fingerprint/tree_manifest.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/aligned_buffer.h"
#include "base/corvata_exception.h"
#include "base/escaped_text.h"
#include "base/shortened_name.h"
#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/file_hash.h"
#include "fingerprint/fingerprint_file.h"
#include "fs/list_files.h"
#include "fs/path_syntax.h"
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

// One file of a scan: its full path, its entry, and its CRC when the fingerprint takes it.
struct ScanItem {
  std::string full;
  ManifestEntry entry;
  bool counts = false;
  std::uint32_t crc = 0;
};

// Reads the item's file once for its entry and, when it counts, its CRC; throws as ScanTree.
void ReadScanItem(Platform& platform, AlignedBuffer& block, ScanItem* item) {
  File file;
  ErrorCode error = File::OpenForReading(platform, item->full, &file);
  FileInfo info;
  if (error == 0) error = platform.StatHandle(file.get(), &info);
  FileDigest digest;
  if (error == 0) {
    error = DigestOpenFile(platform, file.get(), block, &digest, {.crc = item->counts});
  }
  if (error != 0) ThrowCannotRead(item->full, error);
  item->entry.hash = digest.hash;
  item->entry.size = digest.size;
  // The bits the copy gives its file: no set-user or set-group bit.
  item->entry.mode = info.mode & 01777;
  item->crc = digest.crc;
}

}  // namespace

ScannedTree ScanTree(Platform& platform, const std::string& dir) {
  const std::string root = FullPathName(platform, dir);
  std::vector<std::string> paths;
  std::vector<ListingFailure> failures = ListFiles(platform, dir, paths, true);
  if (!failures.empty()) ThrowCannotRead(failures.front().path, failures.front().error);

  std::vector<ScanItem> items;
  items.reserve(paths.size());
  for (std::string& full : paths) {
    std::string below = ManifestPathOf(root, full);
    // The fingerprint's rule is on the native text below the root, as ComputeTreeCrcs applies it.
    const bool counts =
        CountsInFingerprint(std::string_view(full).substr(std::min(root.size(), full.size())));
    if (LeftOutOfManifest(below)) continue;
    ScanItem item;
    item.full = std::move(full);
    item.entry.path = std::move(below);
    item.counts = counts;
    items.push_back(std::move(item));
  }

  const unsigned threads = FingerprintThreads(platform, items.size());
  std::vector<std::optional<AlignedBuffer>> blocks(threads);
  ParallelFor(items.size(), threads, [&](unsigned worker, std::size_t i) {
    if (platform.StopRequested()) throw StopException();
    if (!blocks[worker]) blocks[worker].emplace(kFingerprintReadBlock);
    ReadScanItem(platform, *blocks[worker], &items[i]);
  });
  if (platform.StopRequested()) throw StopException();

  ScannedTree tree;
  tree.files.reserve(items.size());
  for (ScanItem& item : items) {
    if (item.counts) {
      tree.fingerprint ^= item.crc;
      tree.crcs.emplace(std::move(item.full), item.crc);
    }
    tree.files.push_back(std::move(item.entry));
  }
  std::sort(tree.files.begin(), tree.files.end(),
            [](const ManifestEntry& a, const ManifestEntry& b) { return a.path < b.path; });
  return tree;
}

Manifest ManifestOf(const ScannedTree& tree, std::optional<int> version) {
  return {version, tree.fingerprint, tree.files};
}

std::string ManifestFilePath(const std::string& dir) {
  return dir + NativeSyntax().preferred + kManifestFileName;
}

ErrorCode WriteFingerprintAndManifest(Platform& platform, const std::string& sourceDir,
                                      const std::string& targetDir, std::optional<int> version,
                                      std::string* failedPath) {
  const ScannedTree tree = ScanTree(platform, sourceDir);
  const std::string fingerprintPath = FingerprintFilePath(targetDir);
  const std::string manifestPath = ManifestFilePath(targetDir);
  const struct {
    const std::string& path;
    std::string text;
  } files[] = {{fingerprintPath, std::to_string(tree.fingerprint)},
               {manifestPath, FormatManifest(ManifestOf(tree, version))}};
  auto failed = [&](const std::string& path, ErrorCode error) {
    if (failedPath != nullptr) *failedPath = path;
    return error;
  };
  for (const auto& file : files) {
    FileInfo old;
    if (platform.Stat(file.path, true, &old) == 0 && old.type == FileType::kRegular &&
        old.readOnly) {
      return failed(file.path, platform.errors().accessDenied);
    }
  }
  // Both are made ready before either is put in place; the fingerprint file goes last, so that
  // a failure at any point leaves the old one as it was.
  const DurableWriting how = FingerprintFileWriting();
  StagedFile fingerprint;
  StagedFile manifest;
  if (ErrorCode error =
          StageFile(platform, targetDir, files[0].path, files[0].text, how, &fingerprint)) {
    return failed(files[0].path, error);
  }
  if (ErrorCode error =
          StageFile(platform, targetDir, files[1].path, files[1].text, how, &manifest)) {
    DiscardFile(platform, fingerprint);
    return failed(files[1].path, error);
  }
  if (ErrorCode error = CommitFile(platform, manifest)) {
    DiscardFile(platform, fingerprint);
    return failed(files[1].path, error);
  }
  if (ErrorCode error = CommitFile(platform, fingerprint)) return failed(files[0].path, error);
  return 0;
}

std::string ReadManifestBytes(Platform& platform, const std::string& dir, std::string* bytes,
                              ErrorCode* readError) {
  bytes->clear();
  if (readError != nullptr) *readError = 0;
  const std::string path = ManifestFilePath(dir);
  bool tooLarge = false;
  if (ErrorCode error = ReadWholeFile(platform, path, kMaxManifestBytes, bytes, &tooLarge)) {
    if (readError != nullptr) *readError = error;
    bytes->clear();
    return "cannot read " + path + ": " + platform.DescribeError(error);
  }
  if (tooLarge) {
    bytes->clear();
    return path + " is larger than " + std::to_string(kMaxManifestBytes) + " bytes";
  }
  return std::string();
}

std::string ParseManifestBytes(const std::string& dir, std::string_view bytes, Manifest* manifest) {
  std::string problem = ParseManifest(bytes, manifest);
  return problem.empty() ? problem : ManifestFilePath(dir) + ": " + problem;
}

std::string ReadManifestFile(Platform& platform, const std::string& dir, Manifest* manifest,
                             std::string* bytes, ErrorCode* readError) {
  *manifest = {};
  if (bytes != nullptr) bytes->clear();
  std::string text;
  if (std::string problem = ReadManifestBytes(platform, dir, &text, readError); !problem.empty()) {
    return problem;
  }
  std::string problem = ParseManifestBytes(dir, text, manifest);
  if (problem.empty() && bytes != nullptr) *bytes = std::move(text);
  return problem;
}

std::vector<ManifestDifference> CompareWithManifest(const ScannedTree& tree,
                                                    const Manifest& manifest, std::size_t kept,
                                                    std::size_t* total) {
  using Kind = ManifestDifference::Kind;
  std::vector<ManifestDifference> differences;
  std::size_t count = 0;
  auto note = [&](Kind kind, const std::string& path) {
    if (count++ < kept) differences.push_back({kind, path});
  };
  auto file = tree.files.begin();
  auto entry = manifest.entries.begin();
  // Both lists are sorted by path: one walk through both pairs them.
  while (file != tree.files.end() || entry != manifest.entries.end()) {
    if (entry == manifest.entries.end() || (file != tree.files.end() && file->path < entry->path)) {
      note(Kind::kNotListed, file->path);
      ++file;
    } else if (file == tree.files.end() || entry->path < file->path) {
      note(Kind::kMissing, entry->path);
      ++entry;
    } else {
      if (file->size != entry->size || file->hash != entry->hash) {
        note(Kind::kChanged, file->path);
      }
      ++file;
      ++entry;
    }
  }
  if (total != nullptr) *total = count;
  return differences;
}

std::string DescribeDifference(const ManifestDifference& difference) {
  static constexpr const char* kHow[] = {"missing", "not listed", "changed"};
  return ShortenedName(EscapeText(difference.path, KeptBytes::kPrintableUtf8)) + " " +
         kHow[static_cast<int>(difference.kind)];
}

const ManifestEntry* FindManifestEntry(const Manifest& manifest, const std::string& root,
                                       const std::string& full) {
  if (!PathBelow(root, full)) return nullptr;
  const std::string path = ManifestPathOf(root, full);
  auto it = std::lower_bound(
      manifest.entries.begin(), manifest.entries.end(), path,
      [](const ManifestEntry& entry, const std::string& key) { return entry.path < key; });
  return it != manifest.entries.end() && it->path == path ? &*it : nullptr;
}

}  // namespace corvata
