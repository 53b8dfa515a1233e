#include "align/placed_files.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fs/path_text.h"

namespace corvata {

PlacedFiles::PlacedFiles(const AlignedList& list, const Manifest* manifest, std::string sourceRoot,
                         std::string targetRoot, const PathSyntax& syntax)
    : list_(&list),
      listed_(manifest != nullptr ? &manifest->entries : nullptr),
      sourceRoot_(std::move(sourceRoot)),
      targetRoot_(std::move(targetRoot)),
      syntax_(&syntax) {}

// The manifest's entry of the pair at index: the one of its target's path as the record keeps
// it, when that is its source's path below the source too (the entry says what the source
// holds, and the record says it of the target).
std::optional<std::uint32_t> PlacedFiles::ListedIndex(std::size_t index) const {
  if (listed_ == nullptr) return std::nullopt;
  const std::optional<std::string> path =
      RecordedPathOf(targetRoot_, list_->TargetAt(index), *syntax_);
  const std::optional<std::string> source =
      PathBelow(sourceRoot_, list_->SourceAt(index), *syntax_);
  if (!path || !source || SlashSeparated(*source, *syntax_) != *path) return std::nullopt;
  const std::optional<std::size_t> found = listed_->Find(*path);
  if (!found || *found > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*found);
}

void PlacedFiles::Add(std::size_t index, std::uint32_t crc) {
  if (const std::optional<std::uint32_t> listed = ListedIndex(index)) {
    toStat_.push_back({*listed, crc});
  }
}

void PlacedFiles::Add(std::size_t index, std::uint32_t crc, const FileInfo& info) {
  if (const std::optional<std::uint32_t> listed = ListedIndex(index)) Stood(*listed, crc, info);
}

// A file whose size is not its entry's does not hold what the entry lists, whatever its CRC
// says: the record must not say it does.
void PlacedFiles::Stood(std::uint32_t listed, std::uint32_t crc, const FileInfo& info) {
  if (info.size != listed_->RecordAt(listed).size) return;
  std::size_t device = 0;
  while (device < devices_.size() && devices_[device] != info.device) ++device;
  if (device == kMostDevices) return;
  if (device == devices_.size()) devices_.push_back(info.device);
  entries_.push_back({info.modifiedNs, info.changedNs, info.inode, listed, crc});
  devicesOf_.push_back(static_cast<std::uint8_t>(device));
}

// The target of the file listed, from the manifest's path: the list may be gone by now.
std::string PlacedFiles::TargetOf(std::uint32_t listed) const {
  std::string below(listed_->PathAt(listed));
  if (syntax_->preferred != '/') std::replace(below.begin(), below.end(), '/', syntax_->preferred);
  return JoinPath(targetRoot_, below, *syntax_);
}

void PlacedFiles::StatEach(Platform& platform) {
  // A batch at a time: a FileInfo for every file of a large tree at once would cost more than
  // what is kept of it. Each batch is let go of as its entries are made.
  while (!toStat_.empty()) {
    const std::size_t count = std::min(toStat_.size(), kFilesABatch);
    std::vector<FileInfo> infos(count);
    std::vector<char> stood(count, 0);
    ParallelFor(count, FingerprintThreads(platform, count), [&](unsigned, std::size_t i) {
      stood[i] = platform.Stat(TargetOf(toStat_[i].listed), false, &infos[i]) == 0 &&
                 infos[i].type == FileType::kRegular;
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (stood[i]) Stood(toStat_[i].listed, toStat_[i].crc, infos[i]);
    }
    toStat_.erase(toStat_.begin(), toStat_.begin() + static_cast<std::ptrdiff_t>(count));
  }
  toStat_.shrink_to_fit();
}

void PlacedFiles::Sort() {
  runs_.clear();
  for (std::size_t start = 0; start < entries_.size(); start += kFilesABatch) {
    runs_.push_back(start);
    SortRun(start, std::min(entries_.size(), start + kFilesABatch));
  }
}

// Sorts entries [start, end) by their manifest entries, which is the order of their paths; equal
// ones keep the order they were added in.
void PlacedFiles::SortRun(std::size_t start, std::size_t end) {
  const auto from = static_cast<std::ptrdiff_t>(start);
  const auto to = static_cast<std::ptrdiff_t>(end);
  const std::vector<Entry> run(entries_.begin() + from, entries_.begin() + to);
  const std::vector<std::uint8_t> devices(devicesOf_.begin() + from, devicesOf_.begin() + to);
  std::vector<std::size_t> order(run.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return run[a].listed < run[b].listed; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    entries_[start + i] = run[order[i]];
    devicesOf_[start + i] = devices[order[i]];
  }
}

std::size_t PlacedFiles::RunEnd(std::size_t run) const {
  return run + 1 < runs_.size() ? runs_[run + 1] : entries_.size();
}

namespace {

// The heap's order: the least entry on top, and of equal ones the one of the earlier run, which
// was added earlier.
template <typename Head>
bool After(const Head& a, const Head& b) {
  return a.listed > b.listed || (a.listed == b.listed && a.run > b.run);
}

}  // namespace

PlacedFiles::Walk::Walk(const PlacedFiles& files) : files_(files) {
  heads_.reserve(files.runs_.size());
  for (std::size_t run = 0; run < files.runs_.size(); ++run) Push(run, files.runs_[run]);
}

void PlacedFiles::Walk::Push(std::size_t run, std::size_t at) {
  if (at >= files_.RunEnd(run)) return;
  heads_.push_back({files_.entries_[at].listed, run, at});
  std::push_heap(heads_.begin(), heads_.end(), After<Head>);
}

bool PlacedFiles::Walk::Next(std::string* path, PlacedFile* file) {
  while (!heads_.empty()) {
    std::pop_heap(heads_.begin(), heads_.end(), After<Head>);
    const Head head = heads_.back();
    heads_.pop_back();
    Push(head.run, head.at + 1);
    // A later one of the same path comes next, and stands.
    if (!heads_.empty() && heads_.front().listed == head.listed) continue;
    const Entry& entry = files_.entries_[head.at];
    const ManifestRecord& record = files_.listed_->RecordAt(entry.listed);
    path->assign(files_.listed_->PathAt(entry.listed));
    *file = PlacedFile();
    file->size = record.size;
    file->modifiedNs = entry.modifiedNs;
    file->changedNs = entry.changedNs;
    file->device = files_.devices_[files_.devicesOf_[head.at]];
    file->inode = entry.inode;
    file->hash = record.hash;
    file->crc = entry.crc;
    return true;
  }
  return false;
}

}  // namespace corvata
