// The journal of a staged alignment: a hidden file in the target directory that lists, before
// the first staged file is renamed, each staged file and the name it takes. A run cut short
// during the renames (a power loss, a kill) leaves it, and the next run into that target
// finishes it before anything else, so that the target ends with the whole new tree. Whoever
// may write the target may write the journal too: each entry is checked before it is followed.
#ifndef CORVATA_ALIGN_JOURNAL_H_
#define CORVATA_ALIGN_JOURNAL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "align/log.h"
#include "fingerprint/file_hash.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "platform/temporary_name.h"

namespace corvata {

// The journal's name in the target directory is kJournalFileName (platform/temporary_name.h).

struct JournalEntry {
  // Paths below the target directory, levels split by '/': the staged file, of the program's
  // temporary form, and its final name in the same directory.
  std::string staged;
  std::string final;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;         // of the staged bytes
  std::optional<FileHash> hash;  // with a manifest: the staged bytes' hash
  bool operator==(const JournalEntry&) const = default;
};

// The journal's text: a header line, then one line an entry, its fields split by tabs (the
// paths escaped as a manifest's are, EscapeText with kPrintableUtf8, which writes a tab
// "\x09"). And back: false, with *entries empty, when text is no journal; a line that cannot be
// read is left out.
std::string FormatJournal(const std::vector<JournalEntry>& entries);
// One entry's line of that text, with its line feed.
std::string FormatJournalLine(const JournalEntry& entry);
bool ParseJournal(const std::string& text, std::vector<JournalEntry>* entries);

// Empty when entry may be followed below a target: both paths relative, without empty, "." or
// ".." levels, in one directory, the staged name of the program's temporary form (any
// machine's), the final name none of that form nor the journal's. Else why not.
std::string JournalEntryProblem(const JournalEntry& entry);

// The journal of a staged run as its staging goes: each entry appended to a scratch file in the
// target directory as its file is staged, so that the list is never whole in memory, and made
// the journal only once the whole tree has been checked. A run killed before leaves only the
// scratch file, of the program's temporary form, which later runs clear as any dead run's.
class JournalWriter {
 public:
  explicit JournalWriter(Platform& platform);
  ~JournalWriter();  // Abandon
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Makes the scratch file in targetDir, unless it is there: 0 or the error.
  ErrorCode Open(const std::string& targetDir);
  // Appends entry; the scratch file is made in targetDir by the first call. 0 or the error.
  ErrorCode Append(const std::string& targetDir, const JournalEntry& entry);
  // Writes the rest, syncs the scratch file, renames it to kJournalFileName in targetDir and
  // syncs the directory: 0, or the error, with no journal and no scratch file left.
  ErrorCode Commit(const std::string& targetDir);
  // Removes the scratch file, if any and not committed.
  void Abandon();
  std::size_t entries() const { return entries_; }

 private:
  ErrorCode Flush();

  Platform& platform_;
  File file_;
  std::string dir_;
  std::string scratch_;
  std::string buffer_;
  std::size_t entries_ = 0;
};

// A journal read one entry at a time, a block at a time.
class JournalReader {
 public:
  // False when path cannot be opened (*error) or its first line is not a journal's header.
  bool Open(Platform& platform, const std::string& path, ErrorCode* error);
  // The next entry that can be read (a line that cannot is left out); false at the end, or at
  // a read error (error()).
  bool Next(JournalEntry* entry);
  ErrorCode error() const { return error_; }
  void Close() { file_.Close(); }

 private:
  bool NextLine(std::string* line);

  Platform* platform_ = nullptr;
  File file_;
  std::uint64_t offset_ = 0;
  std::string pending_;
  std::size_t start_ = 0;
  ErrorCode error_ = 0;
};

// Writes the journal into targetDir durably, as JournalWriter does. 0 or the error, with no
// journal left.
ErrorCode WriteJournal(Platform& platform, const std::string& targetDir,
                       const std::vector<JournalEntry>& entries);

struct JournalResult {
  std::size_t placed = 0;        // staged files renamed into place
  std::size_t refused = 0;       // entries that were not followed, each logged; their file removed
  std::size_t failed = 0;        // renames that failed, each logged; their staged file removed
  std::vector<bool> placedEach;  // for each entry, in order: renamed into place
  // The entries with an error, by their place in that order, ascending: a rename that failed,
  // a directory that could not be reached. Few: not a slot for each entry of a large journal.
  std::vector<std::pair<std::size_t, ErrorCode>> errors;
  // The error of the entry at place e of the order, or 0.
  ErrorCode ErrorOf(std::size_t e) const;
  // Entries whose directory could not be reached (an error, not a link): their staged files
  // are still there, for the journal's next reading to put in place. Counted in refused.
  std::size_t unreached = 0;
};

// Puts each entry's staged file in place below targetDir: the directory reached without
// following a link (ReachDirectoryBeneath); with verify (a journal read back) the staged file a
// regular file there, read again, its size, CRC and hash (when listed) the entry's, and an entry
// that fails any of it removed (its staged file) rather than placed, one that is gone placed
// already. Every directory renamed into is synced; one directory is open at a time. No stop
// request is heard: what the journal lists is put in place in full. reachFrom, when given,
// names targetDir as its caller holds it open: the directories are reached from there.
// The entries are those next gives, one at a time, until it returns false.
JournalResult PlaceJournalEntries(Platform& platform, Log& log, const std::string& targetDir,
                                  const std::function<bool(JournalEntry*)>& next, bool verify,
                                  const std::string* reachFrom = nullptr);
JournalResult PlaceJournalEntries(Platform& platform, Log& log, const std::string& targetDir,
                                  const std::vector<JournalEntry>& entries, bool verify,
                                  const std::string* reachFrom = nullptr);

// Finishes a journal that targetDir holds (a run cut short during its renames): its entries put
// in place as PlaceJournalEntries with verify does, then the journal removed and the directory
// synced. Nothing when there is none; an unreadable or foreign one is logged and removed.
// *found tells whether there was one.
JournalResult FinishJournal(Platform& platform, Log& log, const std::string& targetDir,
                            bool* found);

// Removes the journal from targetDir and syncs the directory: 0, or the removal's error (a
// journal left behind is finished, harmlessly, by the next run).
ErrorCode RemoveJournal(Platform& platform, const std::string& targetDir);

}  // namespace corvata

#endif  // CORVATA_ALIGN_JOURNAL_H_
