#include "align/version_gate.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "base/corvata_exception.h"
#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

constexpr char kVersionFileName[] = "vs.txt";

// A version file that exists but cannot be opened counts as version 0, as does one whose first
// line holds no number. One that was opened but could not be read is an error: taking it for 0
// could refuse an update and report success.
int ReadVersionNumber(Platform& platform, const std::string& path, KeptFiles* kept = nullptr) {
  FirstLine line = ReadFirstLine(platform, path, kept != nullptr);
  if (kept != nullptr && line.whole) (*kept)[path] = std::move(*line.whole);
  if (line.openError != 0) return 0;
  if (line.readError != 0) {
    throw CorvataException("Error reading " + path + ": " + platform.DescribeError(line.readError));
  }
  return ParseVersionNumber(line.text);
}

}  // namespace

std::string FindVersionFile(Platform& platform, const std::string& dir, const PathSyntax& syntax) {
  // Each round works on a strictly shorter text, so the search ends.
  for (std::string level = dir; !level.empty(); level = ParentDirectory(level, syntax)) {
    std::string candidate = level + syntax.preferred + kVersionFileName;
    if (platform.Exists(candidate)) return candidate;
  }
  return std::string();
}

int ParseVersionNumber(const std::string& line) {
  std::size_t i = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < line.size() && isSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  // Out-of-range numbers saturate: a huge version stays higher than every other one.
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::int64_t value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    if (value > -kMin) value = -kMin;  // stays bounded, however many digits follow
  }
  if (negative) value = -value;
  if (value > kMax) value = kMax;
  if (value < kMin) value = kMin;
  return static_cast<int>(value);
}

std::optional<int> TreeVersion(Platform& platform, const std::string& dir) {
  const std::string file = FindVersionFile(platform, FullPathName(platform, dir));
  if (!platform.Exists(file)) return std::nullopt;
  return ReadVersionNumber(platform, file);
}

std::string UpdateRefusal(Platform& platform, const std::string& sourceDir,
                          const std::string& targetDir, KeptFiles* kept) {
  // The text of a relative directory ends at the current directory; its absolute form goes on
  // up to the version file that governs the whole tree.
  const std::string sourceFile = FindVersionFile(platform, FullPathName(platform, sourceDir));
  const std::string targetFile = FindVersionFile(platform, FullPathName(platform, targetDir));
  if (!platform.Exists(sourceFile)) return kLogNoSourceVersion;
  if (!platform.Exists(targetFile)) return std::string();
  const int sourceNumber = ReadVersionNumber(platform, sourceFile, kept);
  const int targetNumber = ReadVersionNumber(platform, targetFile);
  if (sourceNumber >= targetNumber) return std::string();
  char text[sizeof kLogUpdateRefused + 2 * 11];
  std::snprintf(text, sizeof text, kLogUpdateRefused, sourceNumber, targetNumber);
  return text;
}

}  // namespace corvata
