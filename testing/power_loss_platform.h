// A platform for tests that forwards to another one and keeps track of what a disk would lose if
// the power went: file data not made durable since the file's last SyncData (a new file's all of
// it) and the entries of a directory below root changed since its last SyncDirectory. It counts
// the file and directory calls; from the call chosen with CutPowerAt on, every such call fails
// with ioError and touches nothing. DropUnsyncedState then puts the disk below root as it would be
// found after the cut. What it models, and leaves out:
// - a lost file's data comes back as it was at its last sync (never synced: empty), by its inode;
// - a directory comes back with the entries it had at its last sync, its old files relinked from
//   scratch (kept there as hard links), new entries and whatever is below them removed;
// - all that was not synced is lost, never a part of it: no reordering, no torn write; modes and
//   times are not modeled; a directory is known by its path (a renamed one is not followed); on
//   Windows, where a rename is durable at once, the model is stricter than the disk.
#ifndef CORVATA_TESTING_POWER_LOSS_PLATFORM_H_
#define CORVATA_TESTING_POWER_LOSS_PLATFORM_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/forwarding_platform.h"

namespace corvata {

class PowerLossPlatform : public ForwardingPlatform {
 public:
  // root: the directory whose files and entries are tracked (it and everything below it);
  // scratch: a directory outside root on the same file system, made when missing, where the
  // files that a directory held at its last sync are kept until DropUnsyncedState.
  PowerLossPlatform(Platform& target, std::string root, std::string scratch);
  ~PowerLossPlatform() override;

  // The power goes at file or directory call number call (counted from 1, over every thread);
  // 0 keeps it on.
  void CutPowerAt(long call);
  // File and directory calls made so far, the failed ones included.
  long calls() const;
  // True once a call failed for the cut.
  bool powerLost() const;
  // Brings root to what the disk holds after the power went (see above), forgets what was
  // tracked and turns the power on again: from here on every tracked state counts as durable.
  // Handles still open stay open. Returns false, with a word in *why, when something could not
  // be put back.
  bool DropUnsyncedState(std::string* why = nullptr);

  ErrorCode Stat(const std::string& p, bool f, FileInfo* i) override;
  ErrorCode MakeWritable(const std::string& p) override;
  ErrorCode Rename(const std::string& from, const std::string& to) override;
  ErrorCode RemoveFile(const std::string& p) override;
  ErrorCode MakeDirectory(const std::string& p) override;
  ErrorCode MakeProtectedDirectory(const std::string& p) override;
  ErrorCode RemoveEmptyDirectory(const std::string& p) override;
  ErrorCode CurrentDirectory(std::string* p) override;
  ErrorCode ResolvePath(const std::string& p, std::string* r) override;
  ErrorCode StablePathName(const std::string& p, std::string* n) override;
  ErrorCode ReachDirectoryBeneath(const std::string& r, const std::string& b, bool c,
                                  std::string* l, HeldDirectory* h) override;
  ErrorCode WritableByOthers(const std::string& p, bool* o) override;
  ErrorCode EntriesReplaceableByOthers(const std::string& p, bool* o) override;
  ErrorCode OpenForReading(const std::string& p, Handle* h) override;
  ErrorCode OpenForWriting(const std::string& p, Handle* h) override;
  ErrorCode CreateTemporaryFile(const std::string& d, Handle* h, std::string* p) override;
  ErrorCode CreateNamelessFile(const std::string& d, Handle* h) override;
  ErrorCode NameNamelessFile(Handle h, const std::string& d, std::string* p) override;
  ErrorCode LinkNamelessFile(Handle h, const std::string& p) override;
  ErrorCode OpenExclusiveLog(const std::string& p, Handle* h) override;
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override;
  ErrorCode ReadAt(Handle h, std::uint64_t o, void* b, std::size_t s, std::size_t* g) override;
  ErrorCode Write(Handle h, const void* d, std::size_t s) override;
  ErrorCode CopyInKernel(Handle a, Handle b, std::uint64_t s) override;
  ErrorCode FindData(Handle h, std::uint64_t o, std::uint64_t* s, std::uint64_t* e) override;
  ErrorCode Seek(Handle h, std::uint64_t o) override;
  ErrorCode SetSize(Handle h, std::uint64_t s) override;
  ErrorCode SyncData(Handle h) override;
  ErrorCode SyncFileSystem(Handle h) override;
  ErrorCode StartWriteback(Handle h) override;
  ErrorCode StatHandle(Handle h, FileInfo* i) override;
  ErrorCode SetMode(Handle h, std::uint32_t m) override;
  ErrorCode SetModifiedTime(Handle h, std::int64_t t) override;
  ErrorCode Close(Handle h) override;
  ErrorCode OpenDirectory(const std::string& p, Handle* d) override;
  ErrorCode OpenDirectoryAt(Handle p, const std::string& n, Handle* d) override;
  ErrorCode ReadDirectory(Handle d, DirEntry* e, bool* end) override;
  ErrorCode StatAt(Handle d, const std::string& n, bool f, FileInfo* i) override;
  ErrorCode StatDirectory(Handle d, FileInfo* i) override;
  ErrorCode SyncDirectory(const std::string& p) override;
  ErrorCode CloseDirectory(Handle d) override;

 private:
  using FileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  struct Entry {
    FileType type = FileType::kNone;
    FileId id;
    std::string kept;        // a regular file's hard link in scratch
    std::string linkTarget;  // a symbolic link's
  };
  using Entries = std::map<std::string, Entry>;

  // True, counting the call, when the power is (or just went) off.
  bool Off();
  // Forwards, counting the call, unless the power is off.
  template <typename F>
  ErrorCode Powered(F forward) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Off()) return real().errors().ioError;
    return forward();
  }
  // The canonical form of directory dir when it lies at or below root, else empty; of one that
  // does not exist (yet), with exists false, the canonical form of the part that does, the rest
  // as it is written.
  std::string Tracked(const std::string& dir, bool exists = true);
  // The same of the directory that holds path's entry.
  std::string DirectoryOf(const std::string& path);
  void KeepDirectory(const std::string& dir);
  void KeepDirectoryOf(const std::string& path);
  void KeepFileData(const FileId& id, Handle readable, const std::string& path);
  void KeepHandleData(Handle h);
  void NewFile(Handle h);
  bool RestoreDirectory(const std::string& dir, const Entries& entries, std::string* why);
  bool RestoreFileData(std::string* why);
  void ForgetScratch();

  std::string root_;     // canonical, generic form
  std::string scratch_;  // as given
  mutable std::mutex mutex_;
  long calls_ = 0;
  long cutAt_ = 0;
  bool lost_ = false;
  long kept_ = 0;  // names handed out in scratch
  // Each file whose data changed since its last sync, with what its last sync left on the disk.
  std::map<FileId, std::string> durableData_;
  // Each directory below root whose entries changed since its last sync, with those it had.
  std::map<std::string, Entries> durableEntries_;
  // The name each file was opened under, to read its durable data where the handle cannot.
  std::map<Handle, std::string> openedAs_;
};

}  // namespace corvata

#endif  // CORVATA_TESTING_POWER_LOSS_PLATFORM_H_
