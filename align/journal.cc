#include "align/journal.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/escaped_text.h"
#include "base/parallel_for.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/file_digest.h"
#include "fingerprint/fingerprint.h"
#include "fs/durable_file.h"
#include "fs/path_syntax.h"
#include "fs/path_text.h"
#include "fs/text_file.h"
#include "platform/file.h"
#include "platform/same_file.h"
#include "platform/temporary_name.h"

namespace corvata {
namespace {

constexpr char kJournalHeader[] = "corvata journal 1";
// A journal lists one line a staged file; anything far larger is no journal of this program's.
// The scratch file is written a block at a time as entries come.
constexpr std::size_t kJournalWriteBlock = 64 * 1024;

std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(at, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

template <typename Number>
bool ParseNumber(std::string_view text, int base, Number* number) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number, base);
  return error == std::errc() && end == text.data() + text.size();
}

// The directory part of a '/'-separated path below the target ("" at its top), and its name.
std::string_view DirectoryOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}
std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when path has levels that each name an entry: none empty, ".", "..", and no separator of
// the system's other than '/' (a backslash on Windows) or a drive.
bool HasPlainLevels(std::string_view path) {
  if (path.empty()) return false;
  for (std::string_view level : Split(path, '/')) {
    if (level.empty() || level == "." || level == "..") return false;
    for (char c : level) {
      if (NativeSyntax().separators.find(c) != std::string_view::npos || c == ':') return false;
    }
  }
  return true;
}

// A '/'-separated path below the target as the system writes it.
std::string Native(std::string_view below) {
  std::string path(below);
  std::replace(path.begin(), path.end(), '/', NativeSyntax().preferred);
  return path;
}

// Why the regular file staged, reached through dir, is not what entry lists; empty when it is.
std::string ContentProblem(Platform& platform, const std::string& staged,
                           const JournalEntry& entry) {
  File file;
  if (ErrorCode error = File::OpenForReading(platform, staged, &file)) {
    return "it cannot be read: " + platform.DescribeError(error);
  }
  FileInfo byHandle, byName;
  if (platform.StatHandle(file.get(), &byHandle) != 0 ||
      platform.Stat(staged, false, &byName) != 0 || byName.type != FileType::kRegular ||
      !SameFile(byHandle, byName)) {
    return "it is not a file of its own";
  }
  // A journal is finished in full: no stop request is heard while it is checked.
  AlignedBuffer block(kFingerprintReadBlock);
  FileDigest digest;
  if (ErrorCode error =
          DigestOpenFile(platform, file.get(), block, &digest, {.crc = true, .hearsStop = false})) {
    return "it cannot be read: " + platform.DescribeError(error);
  }
  if (digest.size != entry.size || digest.crc != entry.crc ||
      (entry.hash && digest.hash != *entry.hash)) {
    return "its content is not the one the journal lists";
  }
  return std::string();
}

// What PlaceJournalEntries has placed so far, and the directory it works in: entries of one
// directory follow each other, so each is reached once, held while its entries are placed, and
// synced before the next one is reached. Only one directory is open at a time.
struct Placing {
  JournalResult result;
  std::string levels;  // of the directory held, '/'-separated; reached tells whether it is
  bool reached = false;
  ErrorCode error = 0;  // why it could not be reached
  std::string link;     // the link met on the way to it
  std::string dir;      // its path, through its handle where the system pins one
  File held;
  bool renamedInto = false;
};

// Syncs the directory held when something was renamed into it, and lets it go.
void LeaveDirectory(Platform& platform, Placing* placing) {
  if (placing->reached && placing->renamedInto) platform.SyncDirectory(placing->dir);
  placing->held.Close();
  placing->reached = false;
  placing->renamedInto = false;
}

// Has the directory of levels held in *placing, reached from root (below targetDir) without
// following a link.
void EnterDirectory(Platform& platform, const std::string& targetDir, const std::string& root,
                    std::string_view levels, Placing* placing) {
  if (placing->reached && placing->levels == levels) return;
  LeaveDirectory(platform, placing);
  placing->levels = std::string(levels);
  placing->reached = true;
  placing->link.clear();
  HeldDirectory directory;
  const std::string native = Native(levels);
  placing->error = platform.ReachDirectoryBeneath(root, native, false, &placing->link, &directory);
  if (directory.handle != kNoHandle) placing->held = File(platform, directory.handle);
  placing->dir = !directory.path.empty() ? directory.path
                 : native.empty()        ? root
                                         : JoinPath(targetDir, native);
  // Said as the user knows the target, not by the handle's name.
  if (!placing->link.empty() && root != targetDir && placing->link.rfind(root, 0) == 0) {
    placing->link = targetDir + placing->link.substr(root.size());
  }
}

// Renames staged, in dir, to entry i's final name there and counts it. A file that cannot be
// placed is logged under finalPath and removed.
void PlaceStaged(Platform& platform, Log& log, const std::string& dir, const std::string& staged,
                 const std::string& finalPath, const JournalEntry& entry, std::size_t i,
                 Placing* placing) {
  if (ErrorCode error = platform.Rename(staged, JoinPath(dir, std::string(NameOf(entry.final))))) {
    // A file in use that cannot be replaced stays old; the next run copies it again.
    log.Write(kLogNotAligned, finalPath.c_str(), error);
    platform.RemoveFile(staged);
    ++placing->result.failed;
    placing->result.errors.emplace_back(i, error);
    return;
  }
  ++placing->result.placed;
  placing->result.placedEach[i] = true;
  placing->renamedInto = true;
}

}  // namespace

namespace {

// One line of the journal without its line feed: false when it is no entry.
bool ParseJournalLine(std::string_view line, JournalEntry* entry) {
  const std::vector<std::string_view> fields = Split(line, '\t');
  if (fields.size() != 5) return false;
  std::optional<std::string> staged = UnescapeText(fields[3]);
  std::optional<std::string> final = UnescapeText(fields[4]);
  *entry = JournalEntry();
  if (fields[0].size() != 8 || !ParseNumber(fields[0], 16, &entry->crc) ||
      !ParseNumber(fields[1], 10, &entry->size) || !staged || !final) {
    return false;
  }
  if (fields[2] != "-") {
    entry->hash = HashFromHex(fields[2]);
    if (!entry->hash) return false;
  }
  entry->staged = std::move(*staged);
  entry->final = std::move(*final);
  return true;
}

}  // namespace

std::string FormatJournalLine(const JournalEntry& entry) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(entry.crc));
  return std::string(crc) + "\t" + std::to_string(entry.size) + "\t" +
         (entry.hash ? HashToHex(*entry.hash) : std::string("-")) + "\t" +
         EscapeText(entry.staged, KeptBytes::kPrintableUtf8) + "\t" +
         EscapeText(entry.final, KeptBytes::kPrintableUtf8) + "\n";
}

std::string FormatJournal(const std::vector<JournalEntry>& entries) {
  std::string text = std::string(kJournalHeader) + "\n";
  for (const JournalEntry& entry : entries) text += FormatJournalLine(entry);
  return text;
}

bool ParseJournal(const std::string& text, std::vector<JournalEntry>* entries) {
  entries->clear();
  std::vector<std::string_view> lines = Split(text, '\n');
  if (lines.empty() || lines.front() != kJournalHeader) return false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    JournalEntry entry;
    if (ParseJournalLine(lines[i], &entry)) entries->push_back(std::move(entry));
  }
  return true;
}

JournalWriter::JournalWriter(Platform& platform) : platform_(platform) {}

JournalWriter::~JournalWriter() { Abandon(); }

ErrorCode JournalWriter::Open(const std::string& targetDir) {
  if (file_.isOpen()) return 0;
  Handle handle = kNoHandle;
  if (ErrorCode error = platform_.CreateTemporaryFile(targetDir, &handle, &scratch_)) {
    return error;
  }
  file_ = File(platform_, handle);
  dir_ = targetDir;
  buffer_ = std::string(kJournalHeader) + "\n";
  return 0;
}

ErrorCode JournalWriter::Append(const std::string& targetDir, const JournalEntry& entry) {
  if (ErrorCode error = Open(targetDir)) return error;
  buffer_ += FormatJournalLine(entry);
  ++entries_;
  return buffer_.size() >= kJournalWriteBlock ? Flush() : 0;
}

ErrorCode JournalWriter::Flush() {
  const ErrorCode error = platform_.Write(file_.get(), buffer_.data(), buffer_.size());
  buffer_.clear();
  return error;
}

ErrorCode JournalWriter::Commit(const std::string& targetDir) {
  // The list is on the disk before its name leads to it: a journal is whole or absent.
  ErrorCode error = Open(targetDir);
  if (error == 0) error = Flush();
  if (error == 0) error = platform_.SyncData(file_.get());
  const ErrorCode closed = file_.Close();
  if (error == 0) error = closed;
  if (error == 0) error = platform_.Rename(scratch_, JoinPath(dir_, kJournalFileName));
  if (error != 0) {
    Abandon();
    return error;
  }
  scratch_.clear();
  error = platform_.SyncDirectory(dir_);
  // One that is in place but may not be durable is not followed by this run: none is left.
  if (error != 0) platform_.RemoveFile(JoinPath(dir_, kJournalFileName));
  return error;
}

void JournalWriter::Abandon() {
  file_.Close();
  if (!scratch_.empty()) platform_.RemoveFile(std::exchange(scratch_, {}));
  buffer_.clear();
}

bool JournalReader::Open(Platform& platform, const std::string& path, ErrorCode* error) {
  platform_ = &platform;
  *error = File::OpenForReading(platform, path, &file_);
  if (*error != 0) return false;
  std::string header;
  return NextLine(&header) && header == kJournalHeader;
}

bool JournalReader::NextLine(std::string* line) {
  for (;;) {
    if (const std::size_t end = pending_.find('\n', start_); end != std::string::npos) {
      line->assign(pending_, start_, end - start_);
      start_ = end + 1;
      return true;
    }
    pending_.erase(0, start_);
    start_ = 0;
    std::size_t got = 0;
    char block[64 * 1024];
    error_ = platform_->ReadAt(file_.get(), offset_, block, sizeof block, &got);
    if (error_ != 0 || got == 0) {
      // A last line without its line feed is read as the whole text once was.
      if (error_ != 0 || pending_.empty()) return false;
      line->swap(pending_);
      pending_.clear();
      return true;
    }
    offset_ += got;
    pending_.append(block, got);
  }
}

bool JournalReader::Next(JournalEntry* entry) {
  std::string line;
  while (NextLine(&line)) {
    if (ParseJournalLine(line, entry)) return true;
  }
  return false;
}

std::string JournalEntryProblem(const JournalEntry& entry) {
  if (!HasPlainLevels(entry.staged) || !HasPlainLevels(entry.final)) {
    return "its paths are not plain paths below the target";
  }
  if (DirectoryOf(entry.staged) != DirectoryOf(entry.final)) {
    return "its staged file is not in its final name's directory";
  }
  if (!IsTemporaryFileName(std::string(NameOf(entry.staged)))) {
    return "its staged file is not named as the program names its temporary files";
  }
  if (IsProgramEntryName(std::string(NameOf(entry.final)))) {
    return "its final name is one of the program's own files";
  }
  return std::string();
}

ErrorCode JournalResult::ErrorOf(std::size_t e) const {
  const auto found =
      std::lower_bound(errors.begin(), errors.end(), e,
                       [](const std::pair<std::size_t, ErrorCode>& at, std::size_t place) {
                         return at.first < place;
                       });
  return found != errors.end() && found->first == e ? found->second : 0;
}

ErrorCode WriteJournal(Platform& platform, const std::string& targetDir,
                       const std::vector<JournalEntry>& entries) {
  JournalWriter writer(platform);
  for (const JournalEntry& entry : entries) {
    if (ErrorCode error = writer.Append(targetDir, entry)) return error;
  }
  return writer.Commit(targetDir);
}

namespace {

// Puts entry, the i-th, in place as a journal lists it: its directory reached below targetDir
// from root without following a link, its staged file a regular file there, with verify its
// content the entry's. An entry that fails any of it is refused, its staged file removed; a
// staged file that is gone was placed already.
void PlaceListedEntry(Platform& platform, Log& log, const std::string& targetDir,
                      const std::string& root, const JournalEntry& entry, std::size_t i,
                      bool verify, Placing* placing) {
  const std::string finalPath = JoinPath(targetDir, Native(entry.final));
  if (std::string problem = JournalEntryProblem(entry); !problem.empty()) {
    // Nothing it names is touched: it may name anything.
    log.Write("Journal entry for %s refused: %s.", finalPath.c_str(), problem.c_str());
    ++placing->result.refused;
    return;
  }
  EnterDirectory(platform, targetDir, root, DirectoryOf(entry.final), placing);
  if (placing->error != 0 || !placing->link.empty()) {
    log.Write("Journal entry for %s refused: its directory %s.", finalPath.c_str(),
              !placing->link.empty()
                  ? ("is reached through a link (" + placing->link + ")").c_str()
                  : ("cannot be reached: " + platform.DescribeError(placing->error)).c_str());
    ++placing->result.refused;
    if (placing->link.empty()) {
      ++placing->result.unreached;
      placing->result.errors.emplace_back(i, placing->error);
    }
    return;
  }
  const std::string staged = JoinPath(placing->dir, std::string(NameOf(entry.staged)));
  // The caller staged the files itself, just now, in directories it reached as here.
  if (!verify) {
    PlaceStaged(platform, log, placing->dir, staged, finalPath, entry, i, placing);
    return;
  }
  FileInfo info;
  const ErrorCode statError = platform.Stat(staged, false, &info);
  if (statError == platform.errors().notFound) return;  // placed before the run was cut
  std::string problem;
  if (statError != 0) {
    problem = "it cannot be looked at: " + platform.DescribeError(statError);
  } else if (info.type != FileType::kRegular) {
    problem = "it is not a file";
  } else if (verify) {
    problem = ContentProblem(platform, staged, entry);
  }
  if (!problem.empty()) {
    log.Write("Journal entry for %s refused: %s.", finalPath.c_str(), problem.c_str());
    if (statError == 0) platform.RemoveFile(staged);
    ++placing->result.refused;
    return;
  }
  PlaceStaged(platform, log, placing->dir, staged, finalPath, entry, i, placing);
}

// The lines a worker logs, held until its batch is done and then written in the journal's order:
// the log reads the same whatever thread placed what.
class HeldLines : public Log {
 public:
  explicit HeldLines(const Log& to) : open_(to.isOpen()) {}
  bool isOpen() const override { return open_; }
  void WriteTo(Log& log) const {
    // Printable already: writing it again changes nothing.
    for (const std::string& line : lines_) log.Write("%s", line.c_str());
  }

 protected:
  void WriteLine(std::string_view line) override { lines_.emplace_back(line); }

 private:
  bool open_;
  std::vector<std::string> lines_;
};

// Entries of one directory that follow each other in the journal, placed under one reaching of
// it, with what became of them.
struct DirectoryRun {
  std::vector<JournalEntry> entries;
  JournalResult result;
  std::optional<HeldLines> lines;
};

// Places run's entries as PlaceListedEntry does, its directory left (synced) at the end.
void PlaceRun(Platform& platform, Log& log, const std::string& targetDir, const std::string& root,
              bool verify, DirectoryRun* run) {
  Placing placing;
  placing.result.placedEach.assign(run->entries.size(), false);
  Log& to = run->lines ? static_cast<Log&>(*run->lines) : log;
  for (std::size_t i = 0; i < run->entries.size(); ++i) {
    PlaceListedEntry(platform, to, targetDir, root, run->entries[i], i, verify, &placing);
  }
  LeaveDirectory(platform, &placing);
  run->result = std::move(placing.result);
}

void Add(const JournalResult& run, JournalResult* total) {
  total->placed += run.placed;
  total->refused += run.refused;
  total->failed += run.failed;
  total->unreached += run.unreached;
  for (const auto& [e, error] : run.errors) {
    total->errors.emplace_back(total->placedEach.size() + e, error);
  }
  total->placedEach.insert(total->placedEach.end(), run.placedEach.begin(), run.placedEach.end());
}

// A batch of runs is placed on threads once it holds this many entries in at least two
// directories: a rename waits on its directory's lock, which other directories do not share. A
// few hundred renames cost less than the threads would.
constexpr std::size_t kParallelEntries = 512;
// The entries a batch holds at most before it is placed: what is read ahead stays small (a
// few hundred kilobytes), and still spans the directories of most trees' batch.
constexpr std::size_t kBatchEntries = kFilesABatch;

// Places runs (in order, their results and lines added to *total), on threads when there are
// enough of them.
void PlaceRuns(Platform& platform, Log& log, const std::string& targetDir, const std::string& root,
               bool verify, std::vector<DirectoryRun>& runs, JournalResult* total) {
  std::size_t entries = 0;
  for (const DirectoryRun& run : runs) entries += run.entries.size();
  const unsigned threads = runs.size() >= 2 && entries >= kParallelEntries
                               ? FingerprintThreads(platform, runs.size())
                               : 1;
  if (threads > 1) {
    for (DirectoryRun& run : runs) run.lines.emplace(log);
  }
  ParallelFor(runs.size(), threads, [&](unsigned, std::size_t r) {
    PlaceRun(platform, log, targetDir, root, verify, &runs[r]);
  });
  for (const DirectoryRun& run : runs) {
    if (run.lines) run.lines->WriteTo(log);
    Add(run.result, total);
  }
}

}  // namespace

// The entries come a batch at a time; the run that ends the journal (the source's fingerprint
// file last of all) is placed alone, after every other, so that it never stands over a tree
// still being placed.
JournalResult PlaceJournalEntries(Platform& platform, Log& log, const std::string& targetDir,
                                  const std::function<bool(JournalEntry*)>& next, bool verify,
                                  const std::string* reachFrom) {
  const std::string& root = reachFrom != nullptr ? *reachFrom : targetDir;
  JournalResult total;
  std::vector<DirectoryRun> runs;
  std::size_t batched = 0;
  JournalEntry entry;
  while (next(&entry)) {
    if (batched >= kBatchEntries) {
      // What came so far is placed; a directory whose entries go on is reached again.
      PlaceRuns(platform, log, targetDir, root, verify, runs, &total);
      runs.clear();
      batched = 0;
    }
    if (runs.empty() || DirectoryOf(runs.back().entries.back().final) != DirectoryOf(entry.final)) {
      runs.emplace_back();
    }
    runs.back().entries.push_back(std::move(entry));
    ++batched;
  }
  if (!runs.empty()) {
    std::vector<DirectoryRun> last;
    last.push_back(std::move(runs.back()));
    runs.pop_back();
    PlaceRuns(platform, log, targetDir, root, verify, runs, &total);
    PlaceRuns(platform, log, targetDir, root, verify, last, &total);
  }
  return total;
}

JournalResult PlaceJournalEntries(Platform& platform, Log& log, const std::string& targetDir,
                                  const std::vector<JournalEntry>& entries, bool verify,
                                  const std::string* reachFrom) {
  std::size_t i = 0;
  return PlaceJournalEntries(
      platform, log, targetDir,
      [&](JournalEntry* entry) {
        if (i == entries.size()) return false;
        *entry = entries[i++];
        return true;
      },
      verify, reachFrom);
}

ErrorCode RemoveJournal(Platform& platform, const std::string& targetDir) {
  const ErrorCode error = platform.RemoveFile(JoinPath(targetDir, kJournalFileName));
  if (error == 0) platform.SyncDirectory(targetDir);
  return error;
}

JournalResult FinishJournal(Platform& platform, Log& log, const std::string& targetDir,
                            bool* found) {
  const std::string path = JoinPath(targetDir, kJournalFileName);
  *found = platform.Exists(path);
  if (!*found) return {};
  FileInfo info;
  ErrorCode error = platform.Stat(path, false, &info);
  if (error == 0 && info.type != FileType::kRegular) error = platform.errors().invalidArgument;
  JournalReader reader;
  if (error != 0 || !reader.Open(platform, path, &error)) {
    reader.Close();  // Windows removes no open file
    log.Write("The journal %s is not one this program wrote; it was removed.", path.c_str());
    RemoveJournal(platform, targetDir);
    return {};
  }
  JournalResult result;
  {
    // Counted first, a block at a time, so that the log says what is coming before its lines.
    std::size_t count = 0;
    JournalReader counter;
    JournalEntry counted;
    if (counter.Open(platform, path, &error)) {
      while (counter.Next(&counted)) ++count;
    }
    log.Write("Finishing the journal %s of a run that was cut short: %zu files.", path.c_str(),
              count);
    result = PlaceJournalEntries(
        platform, log, targetDir, [&](JournalEntry* entry) { return reader.Next(entry); }, true);
    reader.Close();  // Windows removes no open file
  }
  RemoveJournal(platform, targetDir);
  return result;
}

}  // namespace corvata
