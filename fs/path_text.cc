#include "fs/path_text.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace corvata {
namespace {

// The part of an absolute path that ".." never climbs above: "/" or "C:\" or "\\srv\share\".
std::size_t RootLength(const std::string& path, const PathSyntax& syntax) {
  if (syntax.drives) {
    if (path.size() >= 2 && syntax.IsSeparator(path[0]) && syntax.IsSeparator(path[1])) {
      // A server path: the server and the share belong to the root.
      std::size_t pos = 2;
      for (int part = 0; part < 2 && pos <= path.size(); ++part) {
        std::size_t next = path.find_first_of(syntax.separators, pos);
        pos = next == std::string::npos ? path.size() : next + 1;
      }
      return std::min(pos, path.size());
    }
    if (path.size() >= 3 && path[1] == ':' && syntax.IsSeparator(path[2])) return 3;
  }
  return !path.empty() && syntax.IsSeparator(path[0]) ? 1 : 0;
}

// True when path is already in the form FullPathName gives it, with a syntax without drives:
// absolute, no empty, "." or ".." level, no trailing separator. Listed paths are, and a large
// tree's selection asks for many.
bool IsPlainAbsolute(const std::string& path, const PathSyntax& syntax) {
  if (syntax.drives || path.empty() || path[0] != syntax.preferred) return false;
  if (path.size() == 1) return true;
  std::size_t levelStart = 1;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != syntax.preferred) continue;
    const std::size_t length = i - levelStart;
    if (length == 0) return false;
    if (length <= 2 && path[levelStart] == '.' && (length == 1 || path[levelStart + 1] == '.')) {
      return false;
    }
    levelStart = i + 1;
  }
  return true;
}

}  // namespace

std::string FullPathName(const std::string& path, const std::string& cwd,
                         const PathSyntax& syntax) {
  if (IsPlainAbsolute(path, syntax)) return path;
  std::string p = path;
  std::replace_if(
      p.begin(), p.end(), [&](char c) { return syntax.IsSeparator(c); }, syntax.preferred);
  const char sep = syntax.preferred;
  const bool rooted = !p.empty() && p[0] == sep;
  const bool server = syntax.drives && rooted && p.size() >= 2 && p[1] == sep;
  const bool withDrive = syntax.drives && p.size() >= 2 && p[1] == ':';
  const bool driveAbsolute = withDrive && p.size() >= 3 && p[2] == sep;
  std::string absolute;
  if (server || driveAbsolute || (rooted && !syntax.drives)) {
    absolute = p;
  } else if (rooted) {
    absolute = cwd.substr(0, RootLength(cwd, syntax)) + p.substr(1);  // "\a" takes cwd's drive
  } else if (withDrive) {
    // "C:a": relative to the current directory when it is on that drive, else to its root.
    bool sameDrive = cwd.size() >= 2 && cwd[1] == ':' &&
                     std::toupper(static_cast<unsigned char>(cwd[0])) ==
                         std::toupper(static_cast<unsigned char>(p[0]));
    absolute = sameDrive ? cwd + sep + p.substr(2) : p.substr(0, 2) + sep + p.substr(2);
  } else {
    absolute = cwd + sep + p;
  }
  std::replace_if(
      absolute.begin(), absolute.end(), [&](char c) { return syntax.IsSeparator(c); }, sep);

  std::size_t rootLength = RootLength(absolute, syntax);
  std::string root = absolute.substr(0, rootLength);
  if (!root.empty() && root.back() != sep) root.push_back(sep);
  std::vector<std::string> levels;
  std::size_t pos = rootLength;
  while (pos <= absolute.size()) {
    std::size_t next = absolute.find(sep, pos);
    if (next == std::string::npos) next = absolute.size();
    std::string level = absolute.substr(pos, next - pos);
    if (level == "..") {
      if (!levels.empty()) levels.pop_back();
    } else if (!level.empty() && level != ".") {
      levels.push_back(std::move(level));
    }
    pos = next + 1;
  }
  std::string result = root;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) result.push_back(sep);
    result += levels[i];
  }
  return result;
}

std::string FullPathName(Platform& platform, const std::string& path, const PathSyntax& syntax) {
  if (path.empty()) return std::string();
  std::string cwd;
  if (platform.CurrentDirectory(&cwd) != 0) {
    // Without a current directory only an absolute path can be resolved.
    return path[0] == syntax.preferred
               ? FullPathName(path, std::string(1, syntax.preferred), syntax)
               : std::string();
  }
  return FullPathName(path, cwd, syntax);
}

std::string ParentDirectory(const std::string& path, const PathSyntax& syntax) {
  std::size_t cut = path.find_last_of(syntax.separators);
  if (cut == std::string::npos || cut == 0) return std::string();
  return path.substr(0, cut);
}

std::string ParentDirectoryWithSeparator(const std::string& path, const PathSyntax& syntax) {
  std::size_t cut = path.find_last_of(syntax.separators);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name, const PathSyntax& syntax) {
  if (!dir.empty() && syntax.IsSeparator(dir.back())) return dir + name;
  return dir + syntax.preferred + name;
}

std::optional<std::string> PathBelow(const std::string& root, const std::string& full,
                                     const PathSyntax& syntax) {
  if (root.empty() || full.size() <= root.size() || full.compare(0, root.size(), root) != 0) {
    return std::nullopt;
  }
  std::size_t rest = root.size();
  if (!syntax.IsSeparator(root.back())) {
    if (!syntax.IsSeparator(full[rest])) return std::nullopt;
    ++rest;
  }
  if (rest >= full.size()) return std::nullopt;
  return full.substr(rest);
}

std::string SlashSeparated(std::string path, const PathSyntax& syntax) {
  for (char& c : path) {
    if (syntax.separators.find(c) != std::string_view::npos) c = '/';
  }
  return path;
}

std::string LowerCaseAscii(std::string path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return path;
}

Nesting NestingOf(const std::string& path, const std::string& dir, const PathSyntax& syntax) {
  auto same = [&](char a, char b) {
    if (syntax.IsSeparator(a) && syntax.IsSeparator(b)) return true;
    if (!syntax.drives) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  // A root keeps its separator ("/", "C:\"); any other directory is compared without one.
  std::size_t dirLength = dir.size();
  while (dirLength > RootLength(dir, syntax) && syntax.IsSeparator(dir[dirLength - 1])) {
    --dirLength;
  }
  std::size_t pathLength = path.size();
  while (pathLength > RootLength(path, syntax) && syntax.IsSeparator(path[pathLength - 1])) {
    --pathLength;
  }
  if (dirLength == 0 || pathLength < dirLength) return Nesting::kApart;
  for (std::size_t i = 0; i < dirLength; ++i) {
    if (!same(path[i], dir[i])) return Nesting::kApart;
  }
  if (pathLength == dirLength) return Nesting::kSame;
  if (syntax.IsSeparator(dir[dirLength - 1]) || syntax.IsSeparator(path[dirLength])) {
    return Nesting::kInside;
  }
  return Nesting::kApart;
}

namespace {

using NameCall = ErrorCode (Platform::*)(const std::string&, std::string*);

// ResolvedPathName, with the existing part named by the call name.
std::string NamedFromExistingPart(Platform& platform, const std::string& path,
                                  const PathSyntax& syntax, NameCall name) {
  if (path.empty()) return std::string();
  // Levels are taken off the end until what is left can be resolved; the levels taken off do
  // not exist, so no link hides in them, and folding them by their text is what the system
  // would do once they are made.
  std::string existing = path;
  std::string rest;
  for (;;) {
    std::string resolved;
    if ((platform.*name)(existing, &resolved) == 0) {
      return FullPathName(rest.empty() ? resolved : rest, resolved, syntax);
    }
    if (existing == ".") break;
    // What cannot be taken off: the root, or a drive ("C:a" lies in drive C's own directory).
    std::size_t start = RootLength(existing, syntax);
    if (start == 0 && syntax.drives && existing.size() >= 2 && existing[1] == ':') start = 2;
    while (existing.size() > start && syntax.IsSeparator(existing.back())) existing.pop_back();
    const std::size_t cut = existing.find_last_of(syntax.separators);
    const std::size_t keep = std::max(cut == std::string::npos ? 0 : cut + 1, start);
    if (keep >= existing.size()) break;
    const std::string level = existing.substr(keep);
    rest = rest.empty() ? level : level + syntax.preferred + rest;
    if (keep == 0) {
      existing = ".";  // a bare name lies in the current directory
    } else {
      existing = existing.substr(0, keep <= start ? keep : keep - 1);
    }
  }
  return FullPathName(platform, path, syntax);
}

}  // namespace

std::string ResolvedPathName(Platform& platform, const std::string& path,
                             const PathSyntax& syntax) {
  return NamedFromExistingPart(platform, path, syntax, &Platform::ResolvePath);
}

std::string StablePathNameOf(Platform& platform, const std::string& path,
                             const PathSyntax& syntax) {
  return NamedFromExistingPart(platform, path, syntax, &Platform::StablePathName);
}

}  // namespace corvata
