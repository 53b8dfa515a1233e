#include "fingerprint/manifest.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/escaped_text.h"
#include "fingerprint/fingerprint.h"

namespace corvata {
namespace {

constexpr char kFormatWord[] = "corvata-manifest";

// A whole text as an unsigned decimal number, nothing when it is not one or does not fit. As
// this program writes them: digits alone, no sign, no leading zero but in "0" itself, so that
// one number has one spelling.
template <typename T>
std::optional<T> Decimal(std::string_view text) {
  T value{};
  if (text.empty() || text.find_first_not_of("0123456789") != text.npos) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Why path cannot name a file below a tree, or empty.
std::string PathProblem(const std::string& path) {
  if (path.empty()) return "the path is empty";
  if (path.find('\0') != std::string::npos) return "the path holds a zero byte";
  if (path.front() == '/') return "the path is absolute";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view level(path.data() + start, end - start);
    if (level.empty() || level == "." || level == "..") {
      return "the path has an empty, \".\" or \"..\" level";
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  if (LeftOutOfManifest(path)) return "the path names a file that is never listed";
  return {};
}

// One header line "<word> <value>"; the value, or nothing when the line is not of that word.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view word) {
  if (line.size() <= word.size() || line.substr(0, word.size()) != word ||
      line[word.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(word.size() + 1);
}

std::string AtLine(std::size_t number, const std::string& what) {
  return "line " + std::to_string(number) + ": " + what;
}

// One entry line into *entry; empty, or what is wrong with it.
std::string ParseEntry(std::string_view line, ManifestEntry* entry) {
  const std::size_t hashEnd = line.find(' ');
  const std::size_t sizeEnd = line.find(' ', hashEnd == line.npos ? line.npos : hashEnd + 1);
  const std::size_t modeEnd = line.find(' ', sizeEnd == line.npos ? line.npos : sizeEnd + 1);
  if (modeEnd == line.npos) return "an entry needs a hash, a size, a mode and a path";
  std::optional<FileHash> hash = HashFromHex(line.substr(0, hashEnd));
  if (!hash) return "the hash is not " + std::to_string(2 * kFileHashSize) + " hexadecimal digits";
  std::optional<std::uint64_t> size =
      Decimal<std::uint64_t>(line.substr(hashEnd + 1, sizeEnd - hashEnd - 1));
  if (!size) return "the size is not a decimal number";
  const std::string_view mode = line.substr(sizeEnd + 1, modeEnd - sizeEnd - 1);
  if (mode.size() != 4 || mode.find_first_not_of("01234567") != mode.npos) {
    return "the mode is not 4 octal digits";
  }
  std::optional<std::string> path = UnescapeText(line.substr(modeEnd + 1));
  if (!path) return "the path has an escape other than \\\\, \\n or \\xHH";
  if (std::string problem = PathProblem(*path); !problem.empty()) return problem;
  entry->hash = *hash;
  entry->size = *size;
  entry->mode = 0;
  for (char digit : mode) entry->mode = entry->mode << 3 | static_cast<std::uint32_t>(digit - '0');
  entry->path = std::move(*path);
  return {};
}

// The lines of a text that ends with a line feed, one at a time; number counts them from 1.
struct LineWalk {
  std::string_view text;
  std::size_t start = 0;
  std::size_t number = 0;
  std::string_view line;
  bool Next() {
    if (start >= text.size()) return false;
    const std::size_t end = text.find('\n', start);
    line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    return true;
  }
};

// The header lines into *manifest, lines left on the last of them; empty, or what is wrong.
std::string ParseHeader(LineWalk& lines, Manifest* manifest) {
  lines.Next();
  std::optional<std::string_view> value = HeaderValue(lines.line, kFormatWord);
  if (!value) return AtLine(1, "not a corvata manifest (no \"corvata-manifest <version>\")");
  if (Decimal<int>(*value) != kManifestFormatVersion) {
    return AtLine(1, "format version \"" + std::string(*value) + "\" is not " +
                         std::to_string(kManifestFormatVersion));
  }
  value = lines.Next() ? HeaderValue(lines.line, "hash") : std::nullopt;
  if (!value) return AtLine(2, "no \"hash <name>\" line");
  if (*value != kFileHashName) {
    return AtLine(2, "hash \"" + std::string(*value) + "\" is not " + kFileHashName);
  }
  // Past the end, a line's number is the one a next line would have.
  bool have = lines.Next();
  if (have && (value = HeaderValue(lines.line, "version"))) {
    manifest->version = Decimal<int>(*value);
    if (!manifest->version) {
      return AtLine(lines.number,
                    "the version is not a decimal number (digits alone, no sign, "
                    "no leading zero)");
    }
    have = lines.Next();
  }
  const std::size_t at = have ? lines.number : lines.number + 1;
  value = have ? HeaderValue(lines.line, "fingerprint") : std::nullopt;
  if (!value) return AtLine(at, "no \"fingerprint <number>\" line");
  std::optional<std::uint32_t> fingerprint = Decimal<std::uint32_t>(*value);
  if (!fingerprint) return AtLine(at, "the fingerprint is not a number from 0 to 4294967295");
  manifest->fingerprint = *fingerprint;
  return {};
}

}  // namespace

bool LeftOutOfManifest(std::string_view pathBelowRoot) {
  return pathBelowRoot == kFingerprintFileName || pathBelowRoot == kManifestFileName ||
         pathBelowRoot == kManifestSignatureFileName;
}

std::string FormatManifestHeader(std::optional<int> version, std::uint32_t fingerprint) {
  std::string text = std::string(kFormatWord) + " " + std::to_string(kManifestFormatVersion) +
                     "\nhash " + kFileHashName + "\n";
  // A version file may say a negative number, which is no version the manifest can give.
  if (version && *version >= 0) text += "version " + std::to_string(*version) + "\n";
  text += "fingerprint " + std::to_string(fingerprint) + "\n";
  return text;
}

void AppendManifestLine(std::string_view path, const FileHash& hash, std::uint64_t size,
                        std::uint32_t mode, std::string* text) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  *text += HashToHex(hash);
  *text += ' ';
  *text += std::to_string(size);
  *text += ' ';
  *text += octal;
  *text += ' ';
  *text += EscapeText(path, KeptBytes::kPrintableUtf8);
  *text += '\n';
}

std::string FormatManifest(const Manifest& manifest) {
  std::vector<const ManifestEntry*> entries;
  entries.reserve(manifest.entries.size());
  for (const ManifestEntry& entry : manifest.entries) entries.push_back(&entry);
  // std::string compares as unsigned bytes: the order does not depend on the locale.
  std::sort(entries.begin(), entries.end(),
            [](const ManifestEntry* a, const ManifestEntry* b) { return a->path < b->path; });
  std::string text = FormatManifestHeader(manifest.version, manifest.fingerprint);
  for (const ManifestEntry* entry : entries) {
    AppendManifestLine(entry->path, entry->hash, entry->size, entry->mode, &text);
  }
  return text;
}

std::string ParseManifest(std::string_view text, Manifest* result) {
  *result = {};
  Manifest read;
  if (text.empty()) return "the manifest is empty";
  if (text.back() != '\n') return "the last line has no line end: the manifest is cut short";
  // An editor's byte-order mark is refused, not skipped: the manifest has one spelling, the one
  // this program writes and a signature covers.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return AtLine(1, "it begins with a byte-order mark (a manifest is UTF-8 without one)");
  }
  if (const std::size_t cr = text.find('\r'); cr != text.npos) {
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + cr, '\n'));
    return AtLine(line, "a carriage return (the lines end with a line feed alone)");
  }
  // The lines are walked, not listed: a manifest of millions of entries takes no more than its
  // text and its entries, and these are made room for once.
  const auto lineCount = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  LineWalk lines{text, 0, 0, {}};
  if (std::string problem = ParseHeader(lines, &read); !problem.empty()) return problem;
  read.entries.reserve(lineCount - lines.number);
  while (lines.Next()) {
    ManifestEntry entry;
    if (std::string problem = ParseEntry(lines.line, &entry); !problem.empty()) {
      return AtLine(lines.number, problem);
    }
    if (!read.entries.empty() && !(read.entries.back().path < entry.path)) {
      return AtLine(lines.number, read.entries.back().path == entry.path
                                      ? "the path is listed twice"
                                      : "the entries are not sorted by the bytes of their paths");
    }
    read.entries.push_back(std::move(entry));
  }
  *result = std::move(read);
  return {};
}

}  // namespace corvata
