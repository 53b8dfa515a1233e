#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/temporary_name.h"

namespace fs = std::filesystem;

namespace corvata::testing {
namespace {

// The program's texts are UTF-8 on every system; a narrow std::filesystem path is in the ANSI
// code page on Windows, so names go through the char8_t forms.
fs::path ToPath(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string FromPath(const fs::path& path) {
  std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("corvata-test-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      // Relative names in tests stay readable; canonical() resolves a /tmp that is a link.
      path_ = fs::canonical(candidate).string();
      return;
    }
  }
}

std::string Native(std::string text) {
  for (char& c : text) {
    if (c == '/') c = kSeparator;
  }
  return text;
}

std::string TempDir::operator/(const std::string& relative) const {
  return path_ + kSeparator + Native(relative);
}

TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Read-only directories made by a test would stop the removal of what they hold.
  for (auto it = fs::recursive_directory_iterator(ToPath(path), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(ToPath(path), ec);
}

void WriteFile(const std::string& path, const std::string& contents) {
  fs::create_directories(ToPath(path).parent_path());
  std::ofstream out(ToPath(path), std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string WriteSparseFile(const std::string& path, std::uint64_t size,
                            const std::vector<DataPiece>& pieces) {
  fs::create_directories(ToPath(path).parent_path());
  std::string contents(static_cast<std::size_t>(size), '\0');
  std::mt19937 random(static_cast<unsigned>(size + pieces.size()));
  {
    std::ofstream out(ToPath(path), std::ios::binary | std::ios::trunc);
    for (const DataPiece& piece : pieces) {
      for (std::size_t i = 0; i < piece.size; ++i) {
        contents[static_cast<std::size_t>(piece.offset) + i] = static_cast<char>(random() | 1);
      }
      out.seekp(static_cast<std::streamoff>(piece.offset));
      out.write(contents.data() + piece.offset, static_cast<std::streamsize>(piece.size));
    }
  }
  // The end of the file may be a hole too.
  fs::resize_file(ToPath(path), size);
  return contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(ToPath(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

std::string ReadLog(const std::string& path) {
  std::string text = ReadFile(path);
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines.push_back(text[i]);
  }
  return lines;
}

void ExpectOnlyTheRefusalLogged(const std::string& stateDir, const std::string& logPath,
                                bool logAsked, const std::string& refusal) {
  const bool beside = logPath == stateDir + kSeparator + "corvata.log";
  EXPECT_EQ(FilesBelow(stateDir), beside && logAsked ? std::vector<std::string>{"corvata.log"}
                                                     : std::vector<std::string>{});
  // A log elsewhere (on Windows c:\corvata.log) is shared by the tests that run at once: only
  // one in the state directory is the case's own to read.
  if (!beside || !logAsked) return;
  EXPECT_EQ(ReadLog(logPath), refusal + "\n");
  std::filesystem::remove(logPath);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(ToPath(path), ec));
}

std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(ToPath(dir), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The run's lock stays in every target a run wrote, and the record of the files placed in
    // every one it placed files in; the tests that look for them say so.
    if (it->is_regular_file() && it->path().filename() != kLockFileName &&
        it->path().filename() != kPlacedRecordName) {
      files.push_back(FromPath(fs::relative(it->path(), ToPath(dir))));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> found;
  if (!fs::exists(ToPath(dir))) return found;
  for (const auto& entry : fs::recursive_directory_iterator(ToPath(dir))) {
    const std::string path = FromPath(entry.path());
    if (entry.path().filename() == kLockFileName) continue;  // its holder's line changes
    // It says when each file was placed, which differs from one copy of a tree to another.
    if (entry.path().filename() == kPlacedRecordName) continue;
    found[path] = entry.is_directory() ? std::string("<dir>") : ReadFile(path);
  }
  return found;
}

std::map<std::string, std::string> ContentsBelow(const std::string& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& file : FilesBelow(dir)) contents[file] = ReadFile(dir + "/" + file);
  return contents;
}

ProcessResult RunCorvata(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& cwd) {
  return RunCorvata(arguments, environment, cwd, false);
}

ProcessResult RunCorvataOnTerminal(const std::vector<std::string>& arguments,
                                   const std::vector<std::string>& environment) {
  return RunCorvata(arguments, environment, std::string(), true);
}

ProcessResult RunCorvata(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& cwd,
                         bool errorOnTerminal) {
  const char* binary = std::getenv("CORVATA_BINARY");
  std::vector<std::string> argv{binary != nullptr ? binary : "corvata"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessOptions options;
  options.cwd = cwd;
  options.errorOnTerminal = errorOnTerminal;
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  options.environment.insert(options.environment.end(), environment.begin(), environment.end());
  return RunProcess(argv, options);
}

}  // namespace corvata::testing
