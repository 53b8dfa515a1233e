// How a system writes paths. The path-text algorithms take one of these, so that the Windows
// rules (drives, two separators) are the same code, and testable, on every system.
#ifndef CORVATA_FS_PATH_SYNTAX_H_
#define CORVATA_FS_PATH_SYNTAX_H_

#include <string_view>

namespace corvata {

struct PathSyntax {
  std::string_view separators;  // every character that separates levels
  char preferred;               // the one the system writes
  bool drives;                  // "C:" prefixes exist

  bool IsSeparator(char c) const { return separators.find(c) != std::string_view::npos; }
};

inline constexpr PathSyntax kPosixSyntax{"/", '/', false};
inline constexpr PathSyntax kWindowsSyntax{"\\/", '\\', true};

// The syntax of the system the program runs on.
const PathSyntax& NativeSyntax();

}  // namespace corvata

#endif  // CORVATA_FS_PATH_SYNTAX_H_
