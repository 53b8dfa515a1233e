// The operating-system interface of corvata. Everything above platform/ reaches files,
// directories, the environment and the clock through this class only, so that a test can hand a
// component a double that records or fails calls, and so that a second operating system needs a
// second implementation of this class and nothing else.
//
// Error convention, the same for every call: the result is an ErrorCode, 0 on success and
// otherwise the operating system's own error number (errno values on POSIX). Output parameters
// are written only on success unless a call says otherwise.
#ifndef CORVATA_PLATFORM_PLATFORM_H_
#define CORVATA_PLATFORM_PLATFORM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/temporary_name.h"

namespace corvata {

using ErrorCode = int;

// Error numbers the portable code must recognise. Each implementation maps them to the values
// of its own system; the POSIX ones are the errno constants of the same name.
struct Errors {
  ErrorCode notFound;         // ENOENT: the entry, or a directory above it, is missing
  ErrorCode alreadyExists;    // EEXIST
  ErrorCode accessDenied;     // EACCES
  ErrorCode isDirectory;      // EISDIR
  ErrorCode notDirectory;     // ENOTDIR
  ErrorCode crossDevice;      // EXDEV
  ErrorCode invalidArgument;  // EINVAL
  ErrorCode notSupported;     // EOPNOTSUPP: a fast path that this file system lacks
  ErrorCode ioError;          // EIO
  ErrorCode noSpace;          // ENOSPC
  ErrorCode interrupted;      // EINTR, used by the portable code for a requested stop
  ErrorCode loop;             // ELOOP: a link that leads back into where it was met
  ErrorCode busy;             // EWOULDBLOCK: another process holds the file (OpenExclusiveLog)
};

enum class FileType { kNone, kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileType type = FileType::kNone;
  bool readOnly = false;   // the owner's write bit is clear
  std::uint32_t mode = 0;  // permission bits (07777)
  std::uint64_t size = 0;
  std::uint64_t device = 0;  // device and inode identify a file on this machine
  std::uint64_t inode = 0;
  std::int64_t modifiedNs = 0;  // last modification, nanoseconds since the epoch
  // Last change of the file or its metadata (ctime; Windows: the change time), nanoseconds
  // since the epoch: nobody can set it back, so an edit shows here whatever mtime says. 0
  // where the system does not say.
  std::int64_t changedNs = 0;
  // The room the file takes on the disk, in bytes; 0 where the system does not say.
  std::uint64_t allocated = 0;
};

// An open file or directory. kNoHandle is never a valid one.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

struct DirEntry {
  std::string name;
  // What the directory itself says of the entry; kNone when it does not say (then StatAt tells).
  // A symbolic link is reported as kSymlink, whatever it points to.
  FileType type = FileType::kNone;
};

// A directory kept open by ReachDirectoryBeneath. While handle is open, path names that very
// directory: whatever is put in its place meanwhile (a link) is not reached through it. Where the
// system cannot promise that, path is the directory's path as it was reached, and pinned is
// false: then only a new walk tells whether the path still leads there without a link.
struct HeldDirectory {
  Handle handle = kNoHandle;
  std::string path;
  bool pinned = false;
};

enum class Stream { kOutput, kError };

class Platform {
 public:
  virtual ~Platform() = default;

  virtual const Errors& errors() const = 0;
  // A short description of an error for people ("No space left on device").
  virtual std::string DescribeError(ErrorCode error) = 0;

  // ---- Entries by path
  // Information about the entry at path. With followLinks false a symbolic link is described
  // itself (it exists even when it dangles); with true, what it points to.
  virtual ErrorCode Stat(const std::string& path, bool followLinks, FileInfo* info) = 0;
  // True when an entry of any kind, a dangling link included, carries the name path.
  bool Exists(const std::string& path) {
    FileInfo info;
    return !path.empty() && Stat(path, false, &info) == 0;
  }
  // Sets the owner's write bit and keeps every other mode bit. Links are followed.
  virtual ErrorCode MakeWritable(const std::string& path) = 0;
  // Renames from over to, replacing a file at to. Fails across file systems (crossDevice).
  virtual ErrorCode Rename(const std::string& from, const std::string& to) = 0;
  // Removes a file or a symbolic link (never a directory).
  virtual ErrorCode RemoveFile(const std::string& path) = 0;
  // Creates one directory with the default permissions (0777 less the umask).
  virtual ErrorCode MakeDirectory(const std::string& path) = 0;
  // Creates one directory that only the system's administrators may change, for what they alone
  // may decide: on Windows with an access list of its own that gives full control to SYSTEM and
  // to Administrators and nothing to anyone else, inheriting nothing from its parent; on POSIX
  // systems with mode 0755 (less the umask), so that only its owner writes it.
  virtual ErrorCode MakeProtectedDirectory(const std::string& path) = 0;
  // Removes an empty directory; fails on one that holds anything.
  virtual ErrorCode RemoveEmptyDirectory(const std::string& path) = 0;
  // The process's current directory, absolute.
  virtual ErrorCode CurrentDirectory(std::string* path) = 0;
  // The absolute path of the existing entry path, with every symbolic link, "." and ".." in it
  // resolved as the system resolves them when it opens the path (relative to the current
  // directory). Fails (notFound, notDirectory, accessDenied, ...) when the entry cannot be
  // reached.
  virtual ErrorCode ResolvePath(const std::string& path, std::string* resolved) = 0;
  // The symbolic link at path itself (not followed): *trusted when the running user or root owns
  // it, else false with *owner the owner's name (or number). Where making a link needs the
  // administrators' right (Windows), every link is trusted.
  virtual ErrorCode LinkOwner(const std::string& path, bool* trusted, std::string* owner) = 0;
  // A name of the existing entry path that is the same however it is reached: on Windows its
  // path through its volume's GUID ("\\?\Volume{...}\dir"), whatever drive letter, mount
  // point or link led to it (its resolved path where the volume has no GUID, as a network
  // share); on POSIX systems its resolved path, as ResolvePath gives it. Fails as ResolvePath.
  virtual ErrorCode StablePathName(const std::string& path, std::string* name) = 0;
  // Reaches the directory root/below one level at a time from the directory root, which is
  // followed (the caller named it): each level of below (relative, levels parted by separators)
  // is opened as a directory without following a link (nor, on Windows, a reparse point) and,
  // with create, made when missing. 0 with *link empty when every level is a directory; 0 with
  // *link the path of the first level that is a link (root and the levels up to it joined),
  // nothing made past it; else the error of the first level that could not be made or opened
  // (notDirectory for a file; invalidArgument for a ".." level). With held, and every level a
  // directory, *held receives the directory reached, open, for the caller to Close.
  virtual ErrorCode ReachDirectoryBeneath(const std::string& root, const std::string& below,
                                          bool create, std::string* link, HeldDirectory* held) = 0;

  // True in *others when someone other than the running user and the system's administrators
  // (root; on Windows SYSTEM and Administrators) may change the entry at path (links followed):
  // an owner who is neither, a group or world write bit (a group other than root's), an entry
  // of its access list (POSIX or Windows) that grants writing, or changing the list, to anyone
  // else. A file that such a person may replace, through its directory, is for the caller to
  // ask about as well.
  virtual ErrorCode WritableByOthers(const std::string& path, bool* others) = 0;
  // The same question for a directory that holds a path's next level: true in *others when
  // someone else may rename or remove its entries, or the directory itself. On POSIX that is
  // WritableByOthers; on Windows making new entries (which the root of a drive lets every user
  // do) does not count.
  virtual ErrorCode EntriesReplaceableByOthers(const std::string& path, bool* others) = 0;

  // ---- Files
  // Opens an existing file for reading, with a hint that it will be read once from start to end.
  // A directory fails here with isDirectory, never at the first read; anything else that is not
  // a regular file (a pipe, a socket, a device) fails with invalidArgument, without waiting.
  virtual ErrorCode OpenForReading(const std::string& path, Handle* file) = 0;
  // Creates the file, or empties an existing one, and opens it for writing only.
  virtual ErrorCode OpenForWriting(const std::string& path, Handle* file) = 0;
  // Creates a new, hidden file with a unique name in directory dir, open for reading and
  // writing, readable and writable by the owner only. *path receives its name in dir:
  // TemporaryFileName of this machine's HostName and this process (platform/temporary_name.h).
  // The caller renames it into place or removes it.
  virtual ErrorCode CreateTemporaryFile(const std::string& dir, Handle* file,
                                        std::string* path) = 0;
  // Creates a new file in directory dir that has no name at all, open for reading and writing,
  // readable and writable by the owner only: if the process dies before the file is named, nothing
  // is left. Fails with notSupported (or invalidArgument, isDirectory) where the file system
  // cannot.
  virtual ErrorCode CreateNamelessFile(const std::string& dir, Handle* file) = 0;
  // Gives a file made by CreateNamelessFile in dir a name as CreateTemporaryFile would; *path
  // receives it.
  virtual ErrorCode NameNamelessFile(Handle file, const std::string& dir, std::string* path) = 0;
  // Gives a file made by CreateNamelessFile the name path, in the directory it was made in, when
  // nothing has that name: exists when something has, and nothing changes.
  virtual ErrorCode LinkNamelessFile(Handle file, const std::string& path) = 0;
  // Creates the log file when missing, takes an exclusive lock on it without waiting, and only
  // then empties it. When another process holds the lock the call fails with busy and the file
  // is left as it was. A symbolic link (or other reparse point) at path is never followed: the
  // call fails, the link and what it points to untouched (Stat tells the caller why). Anything
  // else that is not a regular file (a pipe) fails with invalidArgument, without waiting.
  virtual ErrorCode OpenExclusiveLog(const std::string& path, Handle* file) = 0;
  // Takes an exclusive lock without waiting on the file name in the existing directory dir
  // (dir is followed, name never: a link fails with loop, anything but a regular file with
  // invalidArgument, a pipe without waiting), made readable and writable by its owner only when
  // missing and create (else notFound); busy while another holder, in this process or another,
  // has it. The holder writes "PID HOST" of itself into it where others may read it. Held until
  // *lock is closed or the process ends; only callers of this call are kept out.
  virtual ErrorCode LockFileIn(const std::string& dir, const std::string& name, bool create,
                               Handle* lock) = 0;
  // Reads up to size bytes at the current position. *got is 0 at the end of the file.
  virtual ErrorCode Read(Handle file, void* buffer, std::size_t size, std::size_t* got) = 0;
  // Reads up to size bytes at offset, leaving the current position as it was (so a file being
  // written can be read back). *got is 0 at or past the end of the file.
  virtual ErrorCode ReadAt(Handle file, std::uint64_t offset, void* buffer, std::size_t size,
                           std::size_t* got) = 0;
  // Writes all size bytes at the current position, or fails.
  virtual ErrorCode Write(Handle file, const void* data, std::size_t size) = 0;
  // Copies size bytes from the current position of from to the current position of to inside
  // the kernel (a shared-extent clone of a whole file first, then an in-kernel copy). Fails with
  // notSupported, crossDevice or invalidArgument, before anything was written, when no such path
  // exists for these two files; the caller then copies with Read and Write.
  virtual ErrorCode CopyInKernel(Handle from, Handle to, std::uint64_t size) = 0;
  // The first stretch of the file at or after offset that holds data, [*start, *end): the rest
  // of the file up to the next hole or its end. Holes read as zeros and take no room on the disk.
  // With no data at or after offset, *start and *end are both the file's size. Fails with
  // notSupported where the file system cannot tell its holes (then every byte counts as data).
  // The position of the file does not move.
  virtual ErrorCode FindData(Handle file, std::uint64_t offset, std::uint64_t* start,
                             std::uint64_t* end) = 0;
  // Moves the current position of the file to offset. A write past the end of the file leaves
  // a hole before it where the file system has holes, else zeros.
  virtual ErrorCode Seek(Handle file, std::uint64_t offset) = 0;
  // Cuts the file, or extends it with a hole (zeros where the file system has no holes), to
  // size bytes; its position does not move.
  virtual ErrorCode SetSize(Handle file, std::uint64_t size) = 0;
  // Makes the file's data durable (metadata needed to read it back included).
  virtual ErrorCode SyncData(Handle file) = 0;
  // Makes everything written to the file system that holds the open file at once durable: the
  // data of every file and the entries of every directory, in one commit of its journal where it
  // has one (Linux's syncfs). notSupported where the system has no such call (Windows): there
  // each file is made durable with SyncData.
  virtual ErrorCode SyncFileSystem(Handle file) = 0;
  // Starts writing the file's data to the disk and returns without waiting for it, so that the
  // disk works while the program goes on; SyncData still has to follow, and reports what went
  // wrong. Where the system has no such call it does nothing and returns 0.
  virtual ErrorCode StartWriteback(Handle file) = 0;
  virtual ErrorCode StatHandle(Handle file, FileInfo* info) = 0;
  // Sets the permission bits of an open file.
  virtual ErrorCode SetMode(Handle file, std::uint32_t mode) = 0;
  // Sets the modification time of an open file (the access time becomes the current time).
  virtual ErrorCode SetModifiedTime(Handle file, std::int64_t modifiedNs) = 0;
  // Closes a file; the handle is invalid afterwards whatever the result.
  virtual ErrorCode Close(Handle file) = 0;

  // ---- Directories
  // Opens a directory for enumeration. A link to a directory is followed.
  virtual ErrorCode OpenDirectory(const std::string& path, Handle* dir) = 0;
  // Opens the subdirectory name of an open directory; a link to a directory is followed.
  virtual ErrorCode OpenDirectoryAt(Handle parent, const std::string& name, Handle* dir) = 0;
  // The next entry, in the order the file system keeps them; "." and ".." are never reported.
  // *atEnd is true, and *entry untouched, when no entry is left.
  virtual ErrorCode ReadDirectory(Handle dir, DirEntry* entry, bool* atEnd) = 0;
  // Information about the entry name of an open directory.
  virtual ErrorCode StatAt(Handle dir, const std::string& name, bool followLinks,
                           FileInfo* info) = 0;
  // Information about an open directory itself (its device and inode identify it).
  virtual ErrorCode StatDirectory(Handle dir, FileInfo* info) = 0;
  // Makes the directory's entries durable (a rename into it survives a power loss).
  virtual ErrorCode SyncDirectory(const std::string& path) = 0;
  virtual ErrorCode CloseDirectory(Handle dir) = 0;

  // ---- Process
  // The directory of the running program's own file, absolute; empty when the system cannot
  // say.
  virtual std::string ProgramDirectory() = 0;
  // Loads the shared module at path (which stays loaded until the process ends) and finds the
  // function named symbol in it: 0 with *address set, or notFound when the module or the
  // symbol is missing, or the system's error when the module cannot be loaded.
  virtual ErrorCode LoadModuleFunction(const std::string& path, const std::string& symbol,
                                       void** address) = 0;
  // True when a process with this identifier runs on this machine.
  virtual bool ProcessExists(long pid) = 0;
  // This machine's name as the system gives it (on Windows the computer's DNS host name); empty
  // when the system cannot say.
  virtual std::string HostName() = 0;
  // From now on an interrupt, terminate or hang-up signal no longer ends the process at once:
  // it is noted, so that the work in progress can end cleanly, and a second one of the same
  // kind ends the process as usual.
  virtual void CatchStopSignals() = 0;
  // Notes a stop request from the user interface (a window closed), as a signal does.
  virtual void RequestStop() = 0;
  // True once a stop was requested, by a signal or by RequestStop.
  virtual bool StopRequested() = 0;
  virtual std::optional<std::string> Environment(const std::string& name) = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // How many processors this process may run on (its affinity, not the machine's count);
  // at least 1.
  virtual unsigned UsableProcessors() = 0;
  // Lets this process have needed files (and directories) open at once: raises its soft limit
  // towards its hard one when it is lower. true when needed fit; else false, nothing changed,
  // and *limit the most the process may have (its hard limit). Systems without such a small
  // limit (Windows' handles) always fit.
  virtual bool AllowOpenFiles(std::uint64_t needed, std::uint64_t* limit) = 0;
  // How many files (and directories) this process may have open at once now: its soft limit,
  // or a very large number where the system has no such small limit.
  virtual std::uint64_t OpenFilesAllowed() = 0;
  // Milliseconds on a clock that only moves forward (not the time of day), for timers.
  virtual std::int64_t MonotonicMillis() = 0;
  // The time of day: seconds since 1970-01-01 00:00:00 UTC, for names that say when.
  virtual std::int64_t WallClockSeconds() = 0;
  virtual bool IsTerminal(Stream stream) = 0;
  // The width in columns of the terminal that stream writes to; kDefaultTerminalWidth when the
  // stream is no terminal or the system does not say.
  virtual std::size_t TerminalWidth(Stream stream) = 0;
  static constexpr std::size_t kDefaultTerminalWidth = 80;
  // Writes all of text to standard output or standard error, unbuffered, or fails (noSpace on
  // a full disk). A stream the process does not have takes the text without a word.
  virtual ErrorCode Print(Stream stream, const std::string& text) = 0;
};

// The implementation for the system the program was built for. Lives as long as the process.
Platform& SystemPlatform();

}  // namespace corvata

#endif  // CORVATA_PLATFORM_PLATFORM_H_
