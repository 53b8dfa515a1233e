#include "fs/path_list.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace corvata {

PathList PathList::Of(const std::vector<std::string>& paths, std::string root) {
  PathList list(std::move(root));
  for (const std::string& path : paths) list.push_back(path);
  return list;
}

void PathList::push_back(std::string_view path) {
  const bool rooted = !root_.empty() && path.starts_with(root_);
  rest_.Add(rooted ? path.substr(root_.size()) : path);
  rooted_.push_back(rooted);
}

std::string PathList::operator[](std::size_t i) const {
  const std::string_view rest = rest_[i];
  if (!rooted_[i]) return std::string(rest);
  std::string path;
  path.reserve(root_.size() + rest.size());
  path.append(root_).append(rest);
  return path;
}

namespace {

// first then second, end to end, against path: as their joined text would compare, without it.
int CompareJoined(std::string_view first, std::string_view second, std::string_view path) {
  const std::size_t head = std::min(first.size(), path.size());
  if (const int c = first.substr(0, head).compare(path.substr(0, head))) return c;
  if (path.size() <= first.size()) return first.size() + second.size() > path.size() ? 1 : 0;
  return second.compare(path.substr(first.size()));
}

}  // namespace

int PathList::CompareWith(std::size_t i, std::string_view path) const {
  return CompareJoined(rooted_[i] ? std::string_view(root_) : std::string_view(), rest_[i], path);
}

std::vector<std::uint32_t> PathList::SortedOrder() const {
  std::vector<std::uint32_t> order(size());
  std::iota(order.begin(), order.end(), 0u);
  // Paths below the root, nearly all of them, compare by what follows it alone.
  std::stable_sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
    if (rooted_[a] && rooted_[b]) return rest_[a] < rest_[b];
    return CompareWith(a, (*this)[b]) < 0;
  });
  return order;
}

bool PathList::AllRooted() const {
  return std::find(rooted_.begin(), rooted_.end(), false) == rooted_.end();
}

PathTable PathList::TakeRests() {
  PathTable rests = std::move(rest_);
  rest_ = PathTable();
  rooted_.clear();
  rooted_.shrink_to_fit();
  return rests;
}

}  // namespace corvata
