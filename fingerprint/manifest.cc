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

// The fewest bytes an entry's line can take: the hash, a one-digit size, the mode, a one-byte
// path, the three blanks between them and the line end.
constexpr std::uint64_t kShortestEntryLine = 2 * kFileHashSize + 1 + 4 + 1 + 3 + 1;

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
  std::string text = FormatManifestHeader(manifest.version, manifest.fingerprint);
  const ManifestEntries& entries = manifest.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    AppendManifestLine(entries.PathAt(i), entries.RecordAt(i).hash, entries.RecordAt(i).size,
                       entries.ModeAt(i), &text);
  }
  return text;
}

std::string ParseManifest(std::string_view text, Manifest* result) {
  ManifestParser parser;
  parser.ExpectBytes(text.size());
  parser.Add(text);
  return parser.Finish(result);
}

void ManifestParser::ExpectBytes(std::uint64_t bytes) {
  // At most this many entries: room made beyond the ones that come is never touched, and so
  // costs address space, not memory; grown entry by entry, they would at times take thrice it.
  read_.entries.Reserve(static_cast<std::size_t>(bytes / kShortestEntryLine));
}

void ManifestParser::Add(std::string_view piece) {
  if (piece.empty()) return;
  if (head_.size() < 3) head_ += piece.substr(0, 3 - head_.size());
  last_ = piece.back();
  bytes_ += piece.size();
  if (carriageReturnLine_ != 0) return;
  // A carriage return anywhere is named before any fault of the lines: nothing more of a text
  // that holds one is parsed.
  if (const std::size_t cr = piece.find('\r'); cr != piece.npos) {
    carriageReturnLine_ =
        1 + lines_ + static_cast<std::size_t>(std::count(piece.begin(), piece.begin() + cr, '\n'));
    read_ = {};
    partial_ = std::string();
    return;
  }
  std::size_t start = 0;
  for (std::size_t end; (end = piece.find('\n', start)) != piece.npos; start = end + 1) {
    if (partial_.empty()) {
      TakeLine(piece.substr(start, end - start));
    } else {
      partial_ += piece.substr(start, end - start);
      TakeLine(partial_);
      partial_.clear();
    }
  }
  if (problem_.empty()) partial_ += piece.substr(start);
}

// One whole line, its line end taken off; lines_ counts it.
void ManifestParser::TakeLine(std::string_view line) {
  ++lines_;
  if (!problem_.empty()) return;
  if (expect_ != Expect::kEntries) {
    if (std::string problem = HeaderLine(line); !problem.empty()) problem_ = AtLine(lines_, problem);
    return;
  }
  ManifestEntry entry;
  if (std::string problem = ParseEntry(line, &entry); !problem.empty()) {
    problem_ = AtLine(lines_, problem);
    return;
  }
  ManifestEntries& entries = read_.entries;
  if (!entries.empty() && !(entries.PathAt(entries.size() - 1) < entry.path)) {
    problem_ = AtLine(lines_, entries.PathAt(entries.size() - 1) == entry.path
                                  ? "the path is listed twice"
                                  : "the entries are not sorted by the bytes of their paths");
    return;
  }
  entries.Append(entry);
}

// One line of the header; empty, or what is wrong with it.
std::string ManifestParser::HeaderLine(std::string_view line) {
  std::optional<std::string_view> value;
  switch (expect_) {
    case Expect::kFormat:
      value = HeaderValue(line, kFormatWord);
      if (!value) return "not a corvata manifest (no \"corvata-manifest <version>\")";
      if (Decimal<int>(*value) != kManifestFormatVersion) {
        return "format version \"" + std::string(*value) + "\" is not " +
               std::to_string(kManifestFormatVersion);
      }
      expect_ = Expect::kHash;
      return {};
    case Expect::kHash:
      value = HeaderValue(line, "hash");
      if (!value) return "no \"hash <name>\" line";
      if (*value != kFileHashName) {
        return "hash \"" + std::string(*value) + "\" is not " + kFileHashName;
      }
      expect_ = Expect::kVersionOrFingerprint;
      return {};
    case Expect::kVersionOrFingerprint:
      if ((value = HeaderValue(line, "version"))) {
        read_.version = Decimal<int>(*value);
        if (!read_.version) {
          return "the version is not a decimal number (digits alone, no sign, no leading zero)";
        }
        expect_ = Expect::kFingerprint;
        return {};
      }
      break;
    case Expect::kFingerprint:
    case Expect::kEntries:
      break;
  }
  value = HeaderValue(line, "fingerprint");
  if (!value) return "no \"fingerprint <number>\" line";
  std::optional<std::uint32_t> fingerprint = Decimal<std::uint32_t>(*value);
  if (!fingerprint) return "the fingerprint is not a number from 0 to 4294967295";
  read_.fingerprint = *fingerprint;
  expect_ = Expect::kEntries;
  return {};
}

std::string ManifestParser::Finish(Manifest* result) {
  *result = {};
  Manifest read = std::move(read_);
  read_ = {};
  if (bytes_ == 0) return "the manifest is empty";
  if (last_ != '\n') return "the last line has no line end: the manifest is cut short";
  // An editor's byte-order mark is refused, not skipped: the manifest has one spelling, the one
  // this program writes and a signature covers.
  if (head_ == "\xEF\xBB\xBF") {
    return AtLine(1, "it begins with a byte-order mark (a manifest is UTF-8 without one)");
  }
  if (carriageReturnLine_ != 0) {
    return AtLine(carriageReturnLine_, "a carriage return (the lines end with a line feed alone)");
  }
  if (!problem_.empty()) return problem_;
  // Past the end, a line's number is the one a next line would have.
  if (expect_ == Expect::kHash) return AtLine(2, "no \"hash <name>\" line");
  if (expect_ != Expect::kEntries) {
    return AtLine(lines_ + 1, "no \"fingerprint <number>\" line");
  }
  *result = std::move(read);
  return {};
}

}  // namespace corvata
