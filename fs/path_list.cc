#include "fs/path_list.h"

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

}  // namespace corvata
