#include "align/rollback_state.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "align/replace_file.h"
#include "base/escaped_text.h"
#include "fs/durable_file.h"
#include "fs/path_name.h"
#include "fs/path_text.h"
#include "platform/file.h"

namespace corvata {
namespace {

constexpr char kHeader[] = "corvata-rollback-state 1";
// Far more than any real state; a file this long is not one this program wrote.
constexpr std::size_t kLargestState = 16u << 20;

std::optional<std::uint64_t> ParseVersion(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The value of the field "key=value", unescaped; nothing when text is not such a field.
std::optional<std::string> FieldValue(std::string_view text, std::string_view key) {
  if (text.size() <= key.size() || text.substr(0, key.size()) != key || text[key.size()] != '=') {
    return std::nullopt;
  }
  return UnescapeStateValue(text.substr(key.size() + 1));
}

// One line's fields, or what is wrong with it.
std::string ParseLine(std::string_view line, std::string* target, RollbackEntry* entry) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  if (fields.size() != 3 && fields.size() != 4) return "it does not hold 3 or 4 fields";
  std::optional<std::string> path = FieldValue(fields[0], "target");
  if (!path || path->empty()) return "no target=PATH first";
  std::optional<std::string> version = FieldValue(fields[1], "version");
  std::optional<std::uint64_t> number = version ? ParseVersion(*version) : std::nullopt;
  if (!number) return "no version=N second, N a decimal number";
  std::optional<std::string> hash = FieldValue(fields[2], "manifest");
  if (!hash || hash->empty()) return "no manifest=HASH third";
  std::optional<std::string> tree;
  if (fields.size() == 4) {
    tree = FieldValue(fields[3], "tree");
    if (!tree) return "the fourth field is no tree=NAME";
  }
  *target = std::move(*path);
  *entry = {*number, std::move(*hash), std::move(tree)};
  return {};
}

}  // namespace

std::string EscapeStateValue(std::string_view value) {
  return EscapeText(value, KeptBytes::kVisibleAscii);
}

std::optional<std::string> UnescapeStateValue(std::string_view text) {
  // Anything this program does not write is wrong: no byte stands as it is that escaping
  // would not have kept.
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
  }
  return UnescapeText(text);
}

std::string FormatRollbackState(const RollbackState& state) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [target, entry] : state) {
    text += "target=" + EscapeStateValue(target) + " version=" + std::to_string(entry.version) +
            " manifest=" + EscapeStateValue(entry.manifestHash);
    if (entry.tree) text += " tree=" + EscapeStateValue(*entry.tree);
    text += "\n";
  }
  return text;
}

std::string ParseRollbackState(std::string_view text, RollbackState* state) {
  if (!text.empty() && text.back() != '\n') return "the last line has no line end";
  RollbackState parsed;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::string where = "line " + std::to_string(++number) + ": ";
    if (number == 1) {
      if (line != kHeader) return where + "it is not \"" + kHeader + "\"";
      continue;
    }
    std::string target;
    RollbackEntry entry;
    if (std::string problem = ParseLine(line, &target, &entry); !problem.empty()) {
      return where + problem;
    }
    if (!parsed.empty() && !(std::prev(parsed.end())->first < target)) {
      return where + "the target is not after the one before it";
    }
    parsed.emplace_hint(parsed.end(), std::move(target), std::move(entry));
  }
  if (number == 0) return "it is empty";
  *state = std::move(parsed);
  return {};
}

std::string ReadRollbackState(Platform& platform, const std::string& path, RollbackState* state) {
  File file;
  ErrorCode error = File::OpenForReading(platform, path, &file);
  if (error == platform.errors().notFound) {
    // Only a file that is not there at all is a new state; anything else in its place is not.
    FileInfo info;
    if (platform.Stat(path, false, &info) == platform.errors().notFound) {
      state->clear();
      return {};
    }
  }
  std::string text;
  char buffer[65536];
  for (std::size_t got = 1; error == 0 && got != 0;) {
    error = platform.Read(file.get(), buffer, sizeof buffer, &got);
    if (error == 0) text.append(buffer, got);
    if (text.size() > kLargestState) return path + " is larger than any rollback state";
  }
  if (error != 0) return "cannot read " + path + ": " + platform.DescribeError(error);
  if (std::string problem = ParseRollbackState(text, state); !problem.empty()) {
    return path + " " + problem;
  }
  return {};
}

ErrorCode LockRollbackState(Platform& platform, const std::string& path, File* lock) {
  if (ErrorCode error = PathName::MakeDirectoryTree(platform, ParentDirectory(path))) return error;
  // Its owner's alone, opened from its directory without following a link or waiting on a
  // pipe: anyone who could open it could hold it against every signed run.
  const std::string dir = ParentDirectoryWithSeparator(path);
  const std::string name = path.substr(dir.size()) + ".lock";
  for (int pause = 0;; ++pause) {
    const ErrorCode error = File::LockFileIn(platform, dir.empty() ? "." : dir, name, true, lock);
    if (error != platform.errors().busy || pause == kRollbackLockPauses) return error;
    if (platform.StopRequested()) return platform.errors().interrupted;
    platform.Sleep(kRollbackLockPause);
  }
}

ErrorCode WriteRollbackState(Platform& platform, const std::string& path,
                             const RollbackState& state) {
  const std::string dir = ParentDirectory(path);
  if (ErrorCode error = PathName::MakeDirectoryTree(platform, dir)) return error;
  // A run killed while it wrote the state left its scratch file here.
  RemoveStaleTemporaryFiles(platform, dir);
  DurableWriting how;
  // Its owner's alone, as a temporary file is made, but no longer hidden where the system hides
  // new scratch files: the state is a file to be looked at. Its bytes are durable before its
  // name leads to them, or a power loss could leave an empty state, which allows every version.
  how.mode = 0600;
  return WriteFileDurably(platform, dir, path, FormatRollbackState(state), how);
}

}  // namespace corvata
