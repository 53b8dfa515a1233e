#include "align/placed_files.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/tree_manifest.h"

namespace corvata {

PlacedFiles::PlacedFiles(const AlignedList& list, std::string targetRoot, HashOf hashOf,
                         const PathSyntax& syntax)
    : list_(&list),
      targetRoot_(std::move(targetRoot)),
      hashOf_(std::move(hashOf)),
      syntax_(&syntax) {}

void PlacedFiles::Add(std::size_t index, std::uint32_t crc) {
  if (hashOf_) toStat_.push_back({static_cast<std::uint32_t>(index), crc});
}

void PlacedFiles::Add(std::size_t index, std::uint32_t crc, const FileInfo& info) {
  if (hashOf_) Stood(index, crc, info);
}

void PlacedFiles::Stood(std::size_t index, std::uint32_t crc, const FileInfo& info) {
  std::uint32_t device = 0;
  while (device < devices_.size() && devices_[device] != info.device) ++device;
  if (device == devices_.size()) devices_.push_back(info.device);
  entries_.push_back({info.size, info.modifiedNs, info.changedNs, info.inode,
                      static_cast<std::uint32_t>(index), crc, device});
}

void PlacedFiles::StatEach(Platform& platform) {
  Reserve(toStat_.size());
  // A batch at a time: a FileInfo for every file of a large tree at once would cost more than
  // what is kept of it. Each batch is let go of as its entries are made.
  while (!toStat_.empty()) {
    const std::size_t count = std::min(toStat_.size(), kFilesABatch);
    std::vector<FileInfo> infos(count);
    std::vector<char> stood(count, 0);
    ParallelFor(count, FingerprintThreads(platform, count), [&](unsigned, std::size_t i) {
      stood[i] = platform.Stat(list_->TargetAt(toStat_[i].index), false, &infos[i]) == 0 &&
                 infos[i].type == FileType::kRegular;
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (stood[i]) Stood(toStat_[i].index, toStat_[i].crc, infos[i]);
    }
    toStat_.erase(toStat_.begin(), toStat_.begin() + static_cast<std::ptrdiff_t>(count));
  }
  toStat_.shrink_to_fit();
}

std::string PlacedFiles::PathOf(const Entry& entry) const {
  return RecordedPathOf(targetRoot_, list_->TargetAt(entry.index), *syntax_).value_or("");
}

void PlacedFiles::Sort() {
  runs_.clear();
  std::size_t kept = 0;
  for (std::size_t start = 0; start < entries_.size(); start += kFilesABatch) {
    const std::size_t end = std::min(entries_.size(), start + kFilesABatch);
    const std::size_t before = kept;
    kept = SortRun(start, end, kept);
    if (kept != before) runs_.push_back(before);
  }
  entries_.resize(kept);
}

// Sorts entries [start, end) by their paths, those below the target root, into place from kept
// on (kept <= start); returns where the run ends. Equal paths keep the order they were added in.
std::size_t PlacedFiles::SortRun(std::size_t start, std::size_t end, std::size_t kept) {
  std::vector<std::optional<std::string>> paths(end - start);
  std::vector<std::size_t> order;
  for (std::size_t i = start; i < end; ++i) {
    paths[i - start] = RecordedPathOf(targetRoot_, list_->TargetAt(entries_[i].index), *syntax_);
    if (paths[i - start]) order.push_back(i - start);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return *paths[a] < *paths[b]; });
  const std::vector<Entry> run(entries_.begin() + static_cast<std::ptrdiff_t>(start),
                               entries_.begin() + static_cast<std::ptrdiff_t>(end));
  for (const std::size_t i : order) entries_[kept++] = run[i];
  return kept;
}

std::size_t PlacedFiles::RunEnd(std::size_t run) const {
  return run + 1 < runs_.size() ? runs_[run + 1] : entries_.size();
}

namespace {

// The heap's order: the least path on top, and of equal paths the one of the earlier run, which
// was added earlier.
template <typename Head>
bool After(const Head& a, const Head& b) {
  const int c = a.path.compare(b.path);
  return c > 0 || (c == 0 && a.run > b.run);
}

}  // namespace

PlacedFiles::Walk::Walk(const PlacedFiles& files) : files_(files) {
  heads_.reserve(files.runs_.size());
  for (std::size_t run = 0; run < files.runs_.size(); ++run) Push(run, files.runs_[run]);
}

void PlacedFiles::Walk::Push(std::size_t run, std::size_t at) {
  if (at >= files_.RunEnd(run)) return;
  heads_.push_back({files_.PathOf(files_.entries_[at]), run, at});
  std::push_heap(heads_.begin(), heads_.end(), After<Head>);
}

bool PlacedFiles::Walk::Next(std::string* path, PlacedFile* file) {
  while (!heads_.empty()) {
    std::pop_heap(heads_.begin(), heads_.end(), After<Head>);
    Head head = std::move(heads_.back());
    heads_.pop_back();
    Push(head.run, head.at + 1);
    // A later one of the same path comes next, and stands.
    if (!heads_.empty() && heads_.front().path == head.path) continue;
    const Entry& entry = files_.entries_[head.at];
    std::optional<FileHash> hash = files_.hashOf_(entry.index);
    if (!hash) continue;
    *path = std::move(head.path);
    *file = PlacedFile();
    file->size = entry.size;
    file->modifiedNs = entry.modifiedNs;
    file->changedNs = entry.changedNs;
    file->device = files_.devices_[entry.device];
    file->inode = entry.inode;
    file->hash = hash;
    file->crc = entry.crc;
    return true;
  }
  return false;
}

PlacedFiles::HashOf ListedHashes(const Manifest* manifest, const std::string& sourceRoot,
                                 const AlignedList& list) {
  if (manifest == nullptr) return nullptr;
  return [manifest, &sourceRoot, &list](std::size_t index) -> std::optional<FileHash> {
    const ManifestRecord* entry = FindManifestEntry(*manifest, sourceRoot, list.SourceAt(index));
    if (entry == nullptr) return std::nullopt;
    return entry->hash;
  };
}

}  // namespace corvata
