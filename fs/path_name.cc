#include "fs/path_name.h"

#include <algorithm>

namespace corvata {

PathName::PathName(std::string path, const PathSyntax& syntax) : fullPath(std::move(path)) {
  std::string w = fullPath;
  if (!w.empty() && w.front() == '"' && w.back() == '"') {
    w = w.size() >= 2 ? w.substr(1, w.size() - 2) : std::string();
  }
  if (w.empty()) return;

  std::string_view rest = w;
  if (syntax.drives && w.size() >= 2 && w[1] == ':') {
    drive = w.substr(0, 2);
    rest.remove_prefix(2);
  }
  std::size_t nameStart = 0;
  std::size_t lastDot = std::string_view::npos;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (syntax.IsSeparator(rest[i])) nameStart = i + 1;
    if (rest[i] == '.') lastDot = i;
  }
  directory = std::string(rest.substr(0, nameStart));
  std::replace_if(directory.begin(), directory.end(),
                  [&](char c) { return syntax.IsSeparator(c); }, syntax.preferred);
  if (!directory.empty()) isRelative = directory.front() != syntax.preferred;

  std::string_view extensionWithDot;
  if (lastDot != std::string_view::npos && lastDot >= nameStart) {
    name = std::string(rest.substr(nameStart, lastDot - nameStart));
    extensionWithDot = rest.substr(lastDot);
  } else {
    name = std::string(rest.substr(nameStart));
  }
  if (!name.empty()) {
    extension = std::string(extensionWithDot);
    extension.erase(std::remove(extension.begin(), extension.end(), '.'), extension.end());
  }
}

bool PathName::DirectoryExists(Platform& platform) const {
  return platform.Exists(DirectoryPart());
}

ErrorCode PathName::MakeDirectoryTree(Platform& platform, std::string d,
                                      const PathSyntax& syntax) {
  if (platform.Exists(d)) return 0;
  ErrorCode error = platform.MakeDirectory(d);
  if (error == 0) return 0;
  const Errors& errors = platform.errors();
  bool parentTried = false;
  for (;;) {
    if (error == errors.alreadyExists) return 0;
    // A second "parent missing" after the parent was made or found means something that is not
    // a directory sits in the way; trying again would never end.
    if (error != errors.notFound || parentTried) return error;
    std::size_t cut = d.find_last_of(syntax.separators);
    if (cut == std::string::npos || cut == 0) return error;
    if (ErrorCode parentError = MakeDirectoryTree(platform, d.substr(0, cut), syntax)) {
      return parentError;
    }
    parentTried = true;
    error = platform.MakeDirectory(d);
    if (error == 0) return 0;
  }
}

}  // namespace corvata
