// The path-name split with both path syntaxes and the parent-directory cut: no crash, and the
// parts put together give the path back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fs/path_name.h"
#include "fs/path_text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckSplit(const std::string& text, const corvata::PathSyntax& syntax) {
  corvata::PathName name(text, syntax);
  Check(name.fullPath == text);
  std::string w = text;
  if (!w.empty() && w.front() == '"' && w.back() == '"') {
    w = w.size() >= 2 ? w.substr(1, w.size() - 2) : std::string();
  }
  // The directory's separators become the preferred one; nothing else changes.
  std::string normal = w;
  std::size_t dirEnd = name.drive.size() + name.directory.size();
  Check(dirEnd <= normal.size());
  for (std::size_t i = name.drive.size(); i < dirEnd; ++i) {
    if (syntax.IsSeparator(normal[i])) normal[i] = syntax.preferred;
  }
  Check(normal.compare(0, dirEnd, name.DirectoryPart()) == 0);
  const std::string rest = normal.substr(dirEnd);
  // No separator after the directory.
  Check(rest.find_first_of(syntax.separators) == std::string::npos);
  const std::string rebuilt = name.name + (name.extension.empty() ? "" : "." + name.extension);
  if (!name.name.empty()) {
    // Whole, or whole but for a trailing dot that leaves no extension.
    Check(rest == rebuilt || (name.extension.empty() && rest == rebuilt + "."));
  } else {
    // A name that begins with its only dot (".cfg") leaves name and extension empty.
    Check(name.extension.empty() && (rest.empty() || rest[0] == '.'));
  }
  Check(name.isRelative == (!name.directory.empty() && name.directory[0] != syntax.preferred));
}

void CheckParent(const std::string& text, const corvata::PathSyntax& syntax) {
  const std::string parent = corvata::ParentDirectory(text, syntax);
  if (parent.empty()) return;
  Check(parent.size() < text.size());
  Check(text.compare(0, parent.size(), parent) == 0);
  Check(syntax.IsSeparator(text[parent.size()]));
  Check(text.find_first_of(syntax.separators, parent.size() + 1) == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto* syntax : {&corvata::kPosixSyntax, &corvata::kWindowsSyntax}) {
    CheckSplit(text, *syntax);
    CheckParent(text, *syntax);
  }
  return 0;
}
