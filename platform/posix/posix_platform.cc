#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_name.h"

namespace corvata {
namespace {

// Retries a system call that a signal interrupted before it did anything.
template <typename F>
auto Retry(F call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

FileType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

void FillInfo(const struct stat& st, FileInfo* info) {
  info->type = TypeOfMode(st.st_mode);
  info->readOnly = (st.st_mode & S_IWUSR) == 0;
  info->mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  info->size = static_cast<std::uint64_t>(st.st_size);
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
  info->modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info->changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  info->allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;  // st_blocks counts 512 bytes
}

// The access list of path (links followed) as the kernel keeps it in an extended attribute, or
// empty when it has none beyond the mode bits. Returns the error of reading it; a file system
// without access lists has none.
ErrorCode ReadAccessList(const std::string& path, std::string* list) {
  list->clear();
  for (;;) {
    ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
    if (n < 0) return errno == ENODATA || errno == EOPNOTSUPP ? 0 : errno;
    list->resize(static_cast<std::size_t>(n));
    n = ::getxattr(path.c_str(), "system.posix_acl_access", list->data(), list->size());
    // It grew between the two calls: ask again.
    if (n < 0 && errno == ERANGE) continue;
    if (n < 0) return errno == ENODATA || errno == EOPNOTSUPP ? 0 : errno;
    list->resize(static_cast<std::size_t>(n));
    return 0;
  }
}

// True when the access list (its stored form: a little-endian version 2, then entries of a
// 16-bit tag, 16-bit permissions and 32-bit id) lets a user or group other than self and root
// write; group is the file's owning group. A list not in that form counts as letting them.
bool AccessListLetsOthersWrite(const std::string& list, gid_t group, uid_t self) {
  auto number = [&list](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
      value = (value << 8) | static_cast<unsigned char>(list[at + static_cast<std::size_t>(i)]);
    }
    return value;
  };
  constexpr std::uint32_t kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                          kOther = 0x20, kWrite = 0x02;
  if (list.size() < 4 || (list.size() - 4) % 8 != 0 || number(0, 4) != 2) return true;
  // Named users and groups, and the owning group, get no more than the mask allows.
  std::uint32_t mask = 07;
  for (std::size_t at = 4; at < list.size(); at += 8) {
    if (number(at, 2) == kMask) mask = number(at + 2, 2);
  }
  for (std::size_t at = 4; at < list.size(); at += 8) {
    const std::uint32_t tag = number(at, 2);
    const std::uint32_t id = number(at + 4, 4);
    const bool writes = (number(at + 2, 2) & kWrite) != 0;
    const bool masked = writes && (mask & kWrite) != 0;
    if ((tag == kUser && masked && id != 0 && id != self) ||
        (tag == kGroupObj && masked && group != 0) || (tag == kGroup && masked && id != 0) ||
        (tag == kOther && writes)) {
      return true;
    }
  }
  return false;
}

// Set from a signal handler, so a lock-free atomic and nothing else.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteStopSignal(int signal) {
  if (stopSignal.exchange(signal) == signal) {
    // The same signal twice: the user means it. End as the signal would have.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }
}

int Fd(Handle h) { return static_cast<int>(h); }

// The size below which the kernel's usual readahead (128 KiB) reads a file whole at its first
// read: a hint of sequential reading changes nothing there.
constexpr off_t kReadaheadCovers = 128 * 1024;
DIR* Dir(Handle h) { return reinterpret_cast<DIR*>(h); }

// A path as a directory descriptor and a name in it, for the *at calls. A path shorter than
// PATH_MAX is used as it stands; a longer one (a deep tree) is reached by opening its directory
// levels a few at a time, so no single call ever sees more than PATH_MAX bytes.
class AtPath {
 public:
  AtPath() = default;
  AtPath(const AtPath&) = delete;
  AtPath& operator=(const AtPath&) = delete;
  ~AtPath() {
    if (owned_ >= 0) ::close(owned_);
  }

  // 0, or the error met while opening the levels above the last one.
  ErrorCode Resolve(const std::string& path) {
    if (path.size() < PATH_MAX) {
      name_ = path;
      return 0;
    }
    std::size_t cut = path.find_last_of('/');
    std::string parent = path.substr(0, cut == 0 ? 1 : cut);
    name_ = path.substr(cut + 1);
    if (name_.empty()) name_.push_back('.');  // "/a/b/": the directory itself
    int dir = AT_FDCWD;
    std::size_t pos = 0;
    if (parent[0] == '/') {
      dir = Retry([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); });
      if (dir < 0) return errno;
      pos = 1;
    }
    // Chunks end at a separator and stay well below PATH_MAX.
    constexpr std::size_t kChunk = PATH_MAX / 2;
    while (pos < parent.size()) {
      std::size_t end = parent.size();
      if (end - pos > kChunk) {
        end = parent.rfind('/', pos + kChunk);
        if (end == std::string::npos || end <= pos) return ENAMETOOLONG;  // one level too long
      }
      std::string chunk = parent.substr(pos, end - pos);
      int next =
          Retry([&] { return ::openat(dir, chunk.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
      int e = errno;
      if (dir != AT_FDCWD) ::close(dir);
      if (next < 0) return e;
      dir = next;
      pos = end + 1;
    }
    owned_ = dir == AT_FDCWD ? -1 : dir;
    return 0;
  }

  int dir() const { return owned_ >= 0 ? owned_ : AT_FDCWD; }
  const char* name() const { return name_.c_str(); }

 private:
  int owned_ = -1;
  std::string name_;
};

#define CORVATA_RESOLVE(var, path) \
  AtPath var;                      \
  if (ErrorCode e_ = var.Resolve(path)) return e_

std::string JoinLevel(const std::string& dir, const std::string& level) {
  return dir.empty() || dir.back() == '/' ? dir + level : dir + "/" + level;
}

// The levels of below, parted by '/', without empty and "." ones; EINVAL for a ".." level.
ErrorCode LevelsOf(const std::string& below, std::vector<std::string>* levels) {
  for (std::size_t pos = 0; pos < below.size();) {
    std::size_t end = below.find('/', pos);
    if (end == std::string::npos) end = below.size();
    std::string level = below.substr(pos, end - pos);
    pos = end + 1;
    if (level == "..") return EINVAL;
    if (!level.empty() && level != ".") levels->push_back(std::move(level));
  }
  return 0;
}

// Where the kernel resolves a whole path beneath a directory refusing every link, one call
// settles the usual case, every level there already: *dir becomes below's directory, *levels
// empty and *reached its path. Otherwise, and where it cannot, nothing changes, and each level
// is opened relative to the one above it, never by its whole path: a link planted anywhere
// below the root is met as a level of its own, and not followed.
void ReachAtOnce(const std::string& below, int* dir, std::vector<std::string>* levels,
                 std::string* reached) {
  if (levels->empty()) return;
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  const int fd = static_cast<int>(
      Retry([&] { return ::syscall(SYS_openat2, *dir, below.c_str(), &how, sizeof how); }));
  if (fd < 0) return;
  ::close(*dir);
  *dir = fd;
  for (const std::string& level : *levels) *reached = JoinLevel(*reached, level);
  levels->clear();
}

// Hands dir, reached by the path reached, to *held. The descriptor's entry in /proc names the
// directory it holds, however its path changes: that name is given where it leads there.
void Hold(int dir, const std::string& reached, HeldDirectory* held) {
  held->handle = dir;
  held->path = "/proc/self/fd/" + std::to_string(dir);
  struct stat byPath, byHandle;
  if (::stat(held->path.c_str(), &byPath) != 0 || ::fstat(dir, &byHandle) != 0 ||
      byPath.st_ino != byHandle.st_ino || byPath.st_dev != byHandle.st_dev) {
    held->path = reached;
  } else {
    held->pinned = true;
  }
}

// Asked of the system once: every temporary name of the run, and the judging of stale ones,
// then agree on it, and a copy costs no call for it.
const std::string& SystemHostName() {
  static const std::string host = [] {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::string();
    return std::string(name);
  }();
  return host;
}

// 0 when fd is a regular file; else EINVAL, with fd closed.
ErrorCode RegularOrInvalid(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return 0;
  ::close(fd);
  return EINVAL;
}

// After the lock fd of the file name in dirFd was taken: 0 when name still leads to it, with
// this process written in it as its holder; else (a holder that was ending removed it while
// this one waited: another run may lock the new file) EWOULDBLOCK, fd closed, to try again.
ErrorCode KeepLockedName(int dirFd, const std::string& name, int fd) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    ::close(fd);
    return EWOULDBLOCK;
  }
  // A lock file an older version made for everyone to read and open becomes its owner's alone.
  if ((held.st_mode & 077) != 0 && held.st_uid == ::geteuid()) ::fchmod(fd, 0600);
  const std::string holder = std::to_string(::getpid()) + " " + SystemHostName() + "\n";
  if (Retry([&] { return ::ftruncate(fd, 0); }) == 0) {
    Retry([&] { return ::pwrite(fd, holder.data(), holder.size(), 0); });
  }
  return 0;
}

std::string TemporaryName(const std::string& dir) {
  return JoinLevel(dir, TemporaryFileName(SystemHostName(), ::getpid()));
}

class PosixPlatform final : public Platform {
 public:
  PosixPlatform() {
    // A tree walk holds one open directory per level; a deep tree needs more descriptors than
    // the usual soft limit of 1024. The hard limit is what the administrator allows.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  }

  const Errors& errors() const override { return errors_; }

  std::string DescribeError(ErrorCode error) override { return std::strerror(error); }

  ErrorCode Stat(const std::string& path, bool followLinks, FileInfo* info) override {
    CORVATA_RESOLVE(at, path);
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;
    }
    FillInfo(st, info);
    return 0;
  }

  ErrorCode MakeWritable(const std::string& path) override {
    CORVATA_RESOLVE(at, path);
    struct stat st;
    if (::fstatat(at.dir(), at.name(), &st, 0) != 0) return errno;
    if (::fchmodat(at.dir(), at.name(), (st.st_mode & 07777) | S_IWUSR, 0) != 0) return errno;
    return 0;
  }

  ErrorCode Rename(const std::string& from, const std::string& to) override {
    CORVATA_RESOLVE(a, from);
    CORVATA_RESOLVE(b, to);
    return ::renameat(a.dir(), a.name(), b.dir(), b.name()) == 0 ? 0 : errno;
  }

  ErrorCode RemoveFile(const std::string& path) override {
    CORVATA_RESOLVE(at, path);
    return ::unlinkat(at.dir(), at.name(), 0) == 0 ? 0 : errno;
  }

  ErrorCode MakeDirectory(const std::string& path) override {
    CORVATA_RESOLVE(at, path);
    return ::mkdirat(at.dir(), at.name(), 0777) == 0 ? 0 : errno;
  }

  ErrorCode MakeProtectedDirectory(const std::string& path) override {
    CORVATA_RESOLVE(at, path);
    return ::mkdirat(at.dir(), at.name(), 0755) == 0 ? 0 : errno;
  }

  ErrorCode RemoveEmptyDirectory(const std::string& path) override {
    CORVATA_RESOLVE(at, path);
    return ::unlinkat(at.dir(), at.name(), AT_REMOVEDIR) == 0 ? 0 : errno;
  }

  ErrorCode CurrentDirectory(std::string* path) override {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return errno;
    *path = cwd;
    std::free(cwd);
    return 0;
  }

  ErrorCode ResolvePath(const std::string& path, std::string* resolved) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return errno;
    *resolved = real;
    std::free(real);
    return 0;
  }

  ErrorCode LinkOwner(const std::string& path, bool* trusted, std::string* owner) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    *trusted = st.st_uid == 0 || st.st_uid == ::geteuid();
    owner->clear();
    if (*trusted) return 0;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(st.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
      *owner = found->pw_name;
    } else {
      *owner = std::to_string(st.st_uid);
    }
    return 0;
  }

  // One name of a directory on these systems is its resolved path; device and inode would
  // outlast a rename, but a target is the place its path names.
  ErrorCode StablePathName(const std::string& path, std::string* name) override {
    return ResolvePath(path, name);
  }

  ErrorCode ReachDirectoryBeneath(const std::string& root, const std::string& below, bool create,
                                  std::string* link, HeldDirectory* held) override {
    std::vector<std::string> levels;
    if (ErrorCode error = LevelsOf(below, &levels)) return error;
    CORVATA_RESOLVE(at, root);
    int dir =
        Retry([&] { return ::openat(at.dir(), at.name(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (dir < 0) return errno;
    std::string reached = root;
    ReachAtOnce(below, &dir, &levels, &reached);
    for (const std::string& level : levels) {
      reached = JoinLevel(reached, level);
      ErrorCode error = OpenLevel(dir, level, create);
      if (error == ELOOP || error == ENOTDIR) {
        struct stat st;
        if (::fstatat(dir, level.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
          ::close(dir);
          *link = reached;
          return 0;
        }
      }
      if (error != 0) {
        ::close(dir);
        return error;
      }
    }
    link->clear();
    if (held == nullptr) {
      ::close(dir);
      return 0;
    }
    Hold(dir, reached, held);
    return 0;
  }

  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    CORVATA_RESOLVE(at, path);
    // Without O_NONBLOCK the open of a pipe waits for a writer, forever if none comes.
    int fd = Retry([&] {
      return ::openat(at.dir(), at.name(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    });
    if (fd < 0) return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      return e;
    }
    if (!S_ISREG(st.st_mode)) {
      // Only files hold contents to read; a pipe, socket or device is refused like a directory.
      ::close(fd);
      return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // Of the flags that F_SETFL changes, the open set O_NONBLOCK alone.
    ::fcntl(fd, F_SETFL, 0);
    // A file that the usual readahead covers whole gains nothing from the hint.
    if (st.st_size > kReadaheadCovers) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    *file = fd;
    return 0;
  }

  ErrorCode OpenForWriting(const std::string& path, Handle* file) override {
    CORVATA_RESOLVE(at, path);
    int fd = Retry([&] {
      return ::openat(at.dir(), at.name(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY,
                      0666);
    });
    if (fd < 0) return errno;
    *file = fd;
    return 0;
  }

  ErrorCode CreateTemporaryFile(const std::string& dir, Handle* file, std::string* path) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = TemporaryName(dir);
      CORVATA_RESOLVE(at, candidate);
      int fd = Retry([&] {
        // Readable too: a copy is read back under this name before it takes the target's.
        return ::openat(at.dir(), at.name(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        0600);
      });
      if (fd >= 0) {
        *file = fd;
        *path = candidate;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  ErrorCode CreateNamelessFile(const std::string& dir, Handle* file) override {
    CORVATA_RESOLVE(at, dir.empty() ? std::string(".") : dir);
    int fd = Retry([&] {
      return ::openat(at.dir(), at.name(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0600);
    });
    if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR ? EOPNOTSUPP : errno;
    *file = fd;
    return 0;
  }

  ErrorCode NameNamelessFile(Handle file, const std::string& dir, std::string* path) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = TemporaryName(dir);
      const ErrorCode error = LinkNamelessFile(file, candidate);
      if (error == 0) {
        *path = candidate;
        return 0;
      }
      if (error != EEXIST) return error;
    }
    return EEXIST;
  }

  ErrorCode LinkNamelessFile(Handle file, const std::string& path) override {
    CORVATA_RESOLVE(at, path);
    // Linking a descriptor directly needs a privilege that plain users lack; the descriptor's
    // entry in /proc does the same for everyone.
    int r = ::linkat(Fd(file), "", at.dir(), at.name(), AT_EMPTY_PATH);
    if (r != 0 && (errno == EPERM || errno == ENOENT)) {
      std::string self = "/proc/self/fd/" + std::to_string(Fd(file));
      r = ::linkat(AT_FDCWD, self.c_str(), at.dir(), at.name(), AT_SYMLINK_FOLLOW);
    }
    return r == 0 ? 0 : errno;
  }

  ErrorCode OpenExclusiveLog(const std::string& path, Handle* file) override {
    CORVATA_RESOLVE(at, path);
    // A link in the log's place is refused (ELOOP): whoever could plant it would have the run
    // empty and write the file it points to. A pipe would hold the open until someone reads it
    // (O_NONBLOCK: it fails or opens at once, and is refused below).
    int fd = Retry([&] {
      return ::openat(at.dir(), at.name(),
                      O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
    });
    if (fd < 0) return errno == ENXIO ? EINVAL : errno;
    // Lock before emptying: a second instance must leave the first one's lines alone.
    if (ErrorCode error = RegularOrInvalid(fd)) return error;
    if (Retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0 ||
        Retry([&] { return ::ftruncate(fd, 0); }) != 0) {
      int e = errno;
      ::close(fd);
      return e;
    }
    *file = fd;
    return 0;
  }

  ErrorCode LockFileIn(const std::string& dir, const std::string& name, bool create,
                       Handle* lock) override {
    const int dirFd =
        Retry([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (dirFd < 0) return errno;
    const int flags =
        O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    const int fd = Retry([&] { return ::openat(dirFd, name.c_str(), flags, 0600); });
    ErrorCode error = fd < 0 ? errno : RegularOrInvalid(fd);
    if (error == 0 && Retry([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      error = errno;
      ::close(fd);
    }
    if (error == 0) error = KeepLockedName(dirFd, name, fd);
    ::close(dirFd);
    if (error != 0) return error;
    *lock = fd;
    return 0;
  }

  ErrorCode Read(Handle file, void* buffer, std::size_t size, std::size_t* got) override {
    ssize_t n = Retry([&] { return ::read(Fd(file), buffer, size); });
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }

  ErrorCode ReadAt(Handle file, std::uint64_t offset, void* buffer, std::size_t size,
                   std::size_t* got) override {
    ssize_t n = Retry([&] { return ::pread(Fd(file), buffer, size, static_cast<off_t>(offset)); });
    if (n < 0) return errno;
    *got = static_cast<std::size_t>(n);
    return 0;
  }

  ErrorCode Write(Handle file, const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t n = Retry([&] { return ::write(Fd(file), p, size); });
      if (n < 0) return errno;
      if (n == 0) return EIO;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  ErrorCode CopyInKernel(Handle from, Handle to, std::uint64_t size) override {
    // A clone shares the extents and costs nothing, but only takes whole files from offset 0:
    // a copy of part of a file (one stretch of data between holes) goes by copy_file_range. A
    // file system that cannot clone says so once; its other files are not offered to it again.
    struct stat st;
    if (::fstat(Fd(from), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == size &&
        unclonable_.load(std::memory_order_relaxed) != DeviceKey(st.st_dev) &&
        ::lseek(Fd(from), 0, SEEK_CUR) == 0 && ::lseek(Fd(to), 0, SEEK_CUR) == 0) {
      if (::ioctl(Fd(to), FICLONE, Fd(from)) == 0) {
        ::lseek(Fd(from), static_cast<off_t>(size), SEEK_SET);
        ::lseek(Fd(to), static_cast<off_t>(size), SEEK_SET);
        return 0;
      }
      if (errno == EOPNOTSUPP || errno == ENOTTY) {
        unclonable_.store(DeviceKey(st.st_dev), std::memory_order_relaxed);
      }
    }
    bool first = true;
    while (size > 0) {
      // Small enough pieces that a stop request ends a large copy promptly.
      if (stopSignal.load() != 0) return EINTR;
      constexpr std::uint64_t kPiece = 16u << 20;
      std::size_t chunk = static_cast<std::size_t>(size > kPiece ? kPiece : size);
      ssize_t n =
          Retry([&] { return ::copy_file_range(Fd(from), nullptr, Fd(to), nullptr, chunk, 0); });
      if (n < 0) {
        int e = errno;
        if (first && (e == ENOSYS || e == EXDEV || e == EINVAL || e == EOPNOTSUPP)) {
          return EOPNOTSUPP;
        }
        return e;
      }
      if (n == 0) break;  // the source became shorter: the copy ends with what it had
      first = false;
      size -= static_cast<std::uint64_t>(n);
    }
    return 0;
  }

  ErrorCode FindData(Handle file, std::uint64_t offset, std::uint64_t* start,
                     std::uint64_t* end) override {
    const off_t position = ::lseek(Fd(file), 0, SEEK_CUR);
    if (position < 0) return errno;
    off_t data = ::lseek(Fd(file), static_cast<off_t>(offset), SEEK_DATA);
    off_t hole = data < 0 ? -1 : ::lseek(Fd(file), data, SEEK_HOLE);
    const int e = data < 0 || hole < 0 ? errno : 0;
    ::lseek(Fd(file), position, SEEK_SET);
    if (e == ENXIO) {
      // No data from offset on (or the file became shorter between the two calls).
      struct stat st;
      if (::fstat(Fd(file), &st) != 0) return errno;
      *start = *end = static_cast<std::uint64_t>(st.st_size);
      return 0;
    }
    if (e != 0) return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP ? EOPNOTSUPP : e;
    *start = static_cast<std::uint64_t>(data);
    *end = static_cast<std::uint64_t>(hole);
    return 0;
  }

  ErrorCode Seek(Handle file, std::uint64_t offset) override {
    return ::lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
  }

  ErrorCode SetSize(Handle file, std::uint64_t size) override {
    return Retry([&] { return ::ftruncate(Fd(file), static_cast<off_t>(size)); }) == 0 ? 0 : errno;
  }

  ErrorCode SyncData(Handle file) override {
    return Retry([&] { return ::fdatasync(Fd(file)); }) == 0 ? 0 : errno;
  }

  ErrorCode SyncFileSystem(Handle file) override {
    return Retry([&] { return ::syncfs(Fd(file)); }) == 0 ? 0 : errno;
  }

  ErrorCode StartWriteback(Handle file) override {
    if (::sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return 0;
    // A file system without it (some network ones) simply writes back later.
    return errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EOPNOTSUPP ? 0 : errno;
  }

  ErrorCode StatHandle(Handle file, FileInfo* info) override {
    struct stat st;
    if (::fstat(Fd(file), &st) != 0) return errno;
    FillInfo(st, info);
    return 0;
  }

  ErrorCode SetMode(Handle file, std::uint32_t mode) override {
    return ::fchmod(Fd(file), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }

  ErrorCode SetModifiedTime(Handle file, std::int64_t modifiedNs) override {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(modifiedNs / 1000000000);
    times[1].tv_nsec = static_cast<long>(modifiedNs % 1000000000);
    if (times[1].tv_nsec < 0) {
      times[1].tv_nsec += 1000000000;
      times[1].tv_sec -= 1;
    }
    return ::futimens(Fd(file), times) == 0 ? 0 : errno;
  }

  ErrorCode Close(Handle file) override {
    // close is not retried after EINTR on Linux: the descriptor is gone either way.
    return ::close(Fd(file)) == 0 ? 0 : errno;
  }

  ErrorCode OpenDirectory(const std::string& path, Handle* dir) override {
    CORVATA_RESOLVE(at, path);
    int fd =
        Retry([&] { return ::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return AdoptDirectory(fd, dir);
  }

  ErrorCode OpenDirectoryAt(Handle parent, const std::string& name, Handle* dir) override {
    int fd = Retry([&] {
      return ::openat(::dirfd(Dir(parent)), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    return AdoptDirectory(fd, dir);
  }

  ErrorCode ReadDirectory(Handle dir, DirEntry* entry, bool* atEnd) override {
    for (;;) {
      errno = 0;
      struct dirent* d = ::readdir(Dir(dir));
      if (d == nullptr) {
        if (errno != 0) return errno;
        *atEnd = true;
        return 0;
      }
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      entry->name = d->d_name;
      switch (d->d_type) {
        case DT_REG:
          entry->type = FileType::kRegular;
          break;
        case DT_DIR:
          entry->type = FileType::kDirectory;
          break;
        case DT_LNK:
          entry->type = FileType::kSymlink;
          break;
        case DT_UNKNOWN:
          entry->type = FileType::kNone;
          break;
        default:
          entry->type = FileType::kOther;
          break;
      }
      *atEnd = false;
      return 0;
    }
  }

  ErrorCode StatAt(Handle dir, const std::string& name, bool followLinks, FileInfo* info) override {
    struct stat st;
    if (::fstatat(::dirfd(Dir(dir)), name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) !=
        0) {
      return errno;
    }
    FillInfo(st, info);
    return 0;
  }

  ErrorCode StatDirectory(Handle dir, FileInfo* info) override {
    struct stat st;
    if (::fstat(::dirfd(Dir(dir)), &st) != 0) return errno;
    FillInfo(st, info);
    return 0;
  }

  ErrorCode SyncDirectory(const std::string& path) override {
    CORVATA_RESOLVE(at, path);
    int fd =
        Retry([&] { return ::openat(at.dir(), at.name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno;
    int r = Retry([&] { return ::fsync(fd); });
    int e = r == 0 ? 0 : errno;
    ::close(fd);
    return e;
  }

  ErrorCode CloseDirectory(Handle dir) override { return ::closedir(Dir(dir)) == 0 ? 0 : errno; }

  ErrorCode WritableByOthers(const std::string& path, bool* others) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    std::string list;
    if (ErrorCode error = ReadAccessList(path, &list)) return error;
    // The owner may give anyone the right to write; root's group is root's alone. With an
    // access list, the group bits of the mode are only its mask: the list says who may write.
    const bool owner = st.st_uid != 0 && st.st_uid != ::geteuid();
    if (!list.empty()) {
      *others = owner || AccessListLetsOthersWrite(list, st.st_gid, ::geteuid());
    } else {
      *others =
          owner || (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
    }
    return 0;
  }

  // Writing a directory is what lets one rename or remove its entries.
  ErrorCode EntriesReplaceableByOthers(const std::string& path, bool* others) override {
    return WritableByOthers(path, others);
  }

  std::string ProgramDirectory() override {
    std::string path(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::string();
    path.resize(static_cast<std::size_t>(n));
    std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
  }

  ErrorCode LoadModuleFunction(const std::string& path, const std::string& symbol,
                               void** address) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    // Local: the module's own copies of what it links never stand in for the program's.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return ENOEXEC;
    void* found = ::dlsym(module, symbol.c_str());
    if (found == nullptr) return ENOENT;
    *address = found;
    return 0;
  }

  bool ProcessExists(long pid) override {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
  }

  std::string HostName() override { return SystemHostName(); }

  void CatchStopSignals() override {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the program polls the flag; calls in progress go on
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  }

  void RequestStop() override {
    int none = 0;
    stopSignal.compare_exchange_strong(none, -1);
  }

  bool StopRequested() override { return stopSignal.load() != 0; }

  std::optional<std::string> Environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  unsigned UsableProcessors() override {
    // The calling thread's set, which every thread it starts inherits. A machine with more
    // processors than the set holds fails with EINVAL: a larger set is tried.
    for (int count = CPU_SETSIZE; count <= (1 << 20); count *= 2) {
      cpu_set_t* set = CPU_ALLOC(count);
      if (set == nullptr) break;
      const std::size_t size = CPU_ALLOC_SIZE(count);
      const bool got = ::sched_getaffinity(0, size, set) == 0;
      const int e = errno;
      const int usable = got ? CPU_COUNT_S(size, set) : 0;
      CPU_FREE(set);
      if (got) return usable > 0 ? static_cast<unsigned>(usable) : 1u;
      if (e != EINVAL) break;
    }
    return std::max(1u, std::thread::hardware_concurrency());
  }

  std::uint64_t OpenFilesAllowed() override {
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
      return UINT64_MAX;
    }
    return files.rlim_cur;
  }

  bool AllowOpenFiles(std::uint64_t needed, std::uint64_t* limit) override {
    struct rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return true;  // nothing known: try
    *limit = files.rlim_max == RLIM_INFINITY ? UINT64_MAX : files.rlim_max;
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= needed) return true;
    if (*limit < needed) return false;
    // Some headroom over the need, as far as the hard limit allows: what is counted is an
    // estimate, and a file refused for want of a descriptor would not be aligned.
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, std::max<rlim_t>(needed * 2, 1024));
    return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
  }

  std::int64_t WallClockSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::int64_t MonotonicMillis() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  bool IsTerminal(Stream stream) override {
    return ::isatty(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
  }

  std::size_t TerminalWidth(Stream stream) override {
    winsize size{};
    if (::ioctl(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) !=
            0 ||
        size.ws_col == 0) {
      return kDefaultTerminalWidth;
    }
    return size.ws_col;
  }

  ErrorCode Print(Stream stream, const std::string& text) override {
    return Write(stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO, text.data(),
                 text.size());
  }

 private:
  // Replaces the open directory *dir by its subdirectory level, made first when it is missing
  // and create is set; a link is not followed (ELOOP or ENOTDIR, *dir kept).
  static ErrorCode OpenLevel(int& dir, const std::string& level, bool create) {
    auto open = [&] {
      return Retry([&] {
        return ::openat(dir, level.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      });
    };
    int next = open();
    if (next < 0 && errno == ENOENT && create) {
      // Another run may make it at the same moment: what counts is that it is there.
      if (::mkdirat(dir, level.c_str(), 0777) != 0 && errno != EEXIST) return errno;
      next = open();
    }
    if (next < 0) return errno;
    ::close(dir);
    dir = next;
    return 0;
  }

  // A device as unclonable_ keeps it: never 0, which stands for none.
  static std::uint64_t DeviceKey(dev_t device) { return static_cast<std::uint64_t>(device) + 1; }

  static ErrorCode AdoptDirectory(int fd, Handle* dir) {
    if (fd < 0) return errno;
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      int e = errno;
      ::close(fd);
      return e;
    }
    *dir = reinterpret_cast<Handle>(d);
    return 0;
  }

  // The last file system (DeviceKey) whose files the kernel would not clone; 0 for none.
  std::atomic<std::uint64_t> unclonable_{0};
  Errors errors_{ENOENT,     EEXIST, EACCES, EISDIR, ENOTDIR, EXDEV,      EINVAL,
                 EOPNOTSUPP, EIO,    ENOSPC, EINTR,  ELOOP,   EWOULDBLOCK};
};

}  // namespace

Platform& SystemPlatform() {
  static PosixPlatform* platform = new PosixPlatform();  // never destroyed: used until exit
  return *platform;
}

}  // namespace corvata
