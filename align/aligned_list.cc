#include "align/aligned_list.h"

#include <algorithm>
#include <utility>

namespace corvata {

AlignedList::AlignedList(std::initializer_list<AlignedPair> pairs) {
  Reserve(pairs.size());
  for (const AlignedPair& pair : pairs) push_back(pair);
}

void AlignedList::Reserve(std::size_t pairs) { tails_.Reserve(pairs); }

// The starts of a run's pairs are its two roots, or nearly: the last few are looked at first,
// so that a list of a million pairs searches no table.
std::uint32_t AlignedList::StartIndex(std::string_view start) {
  const std::size_t count = startTexts_.size();
  for (std::size_t back = 1; back <= std::min<std::size_t>(count, 4); ++back) {
    if (startTexts_[count - back] == start) return static_cast<std::uint32_t>(count - back);
  }
  const auto known = std::find(startTexts_.begin(), startTexts_.end(), start);
  if (known != startTexts_.end()) return static_cast<std::uint32_t>(known - startTexts_.begin());
  startTexts_.emplace_back(start);
  return static_cast<std::uint32_t>(count);
}

void AlignedList::push_back(const AlignedPair& pair) {
  const std::string_view source = pair.sourcePath;
  const std::string_view target = pair.targetPath;
  std::size_t shared = 0;
  while (shared < source.size() && shared < target.size() &&
         source[source.size() - 1 - shared] == target[target.size() - 1 - shared]) {
    ++shared;
  }
  const std::uint32_t from = StartIndex(source.substr(0, source.size() - shared));
  const std::uint32_t to = StartIndex(target.substr(0, target.size() - shared));
  if (runs_.empty() || runs_.back().source != from || runs_.back().target != to) {
    runs_.push_back({static_cast<std::uint32_t>(size()), from, to});
  }
  tails_.Add(source.substr(source.size() - shared));
}

// A list of a whole tree has one run of starts, or a few: the search is over those few.
const AlignedList::StartRun& AlignedList::RunOf(std::size_t i) const {
  const auto after =
      std::upper_bound(runs_.begin(), runs_.end(), i,
                       [](std::size_t index, const StartRun& run) { return index < run.first; });
  return *(after - 1);
}

void AlignedList::Append(const AlignedList& other) {
  Reserve(other.size());
  for (std::size_t i = 0; i < other.size(); ++i) push_back(other[i]);
}

std::string AlignedList::Joined(std::uint32_t start, std::size_t i) const {
  const std::string& text = startTexts_[start];
  const std::string_view tail = tails_[Stored(i)];
  std::string path;
  path.reserve(text.size() + tail.size());
  path.append(text).append(tail);
  return path;
}

std::string AlignedList::SourceAt(std::size_t i) const { return Joined(RunOf(i).source, i); }
std::string AlignedList::TargetAt(std::size_t i) const { return Joined(RunOf(i).target, i); }

AlignedList AlignedList::Over(PathTable tails, std::string_view sourceStart,
                              std::string_view targetStart, std::size_t heldBack) {
  AlignedList list;
  if (!tails.empty()) {
    const std::uint32_t from = list.StartIndex(sourceStart);
    list.runs_.push_back({0, from, list.StartIndex(targetStart)});
  }
  if (heldBack < tails.size()) {
    list.heldBack_ = heldBack;
    list.heldEnd_ = tails.size();
  }
  list.tails_ = std::move(tails);
  return list;
}

std::size_t AlignedList::Stored(std::size_t i) const {
  if (heldBack_ == SIZE_MAX || i >= heldEnd_ || i < heldBack_) return i;
  return i + 1 == heldEnd_ ? heldBack_ : i + 1;
}

bool AlignedList::operator==(const AlignedList& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

}  // namespace corvata
