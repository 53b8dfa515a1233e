// A platform for tests that forwards every call to another one, counts the calls of each kind,
// and can be told to fail the Nth call of a kind with an error of the test's choice. A failed
// call does nothing: it is not forwarded.
#ifndef CORVATA_TESTING_FAULT_INJECTING_PLATFORM_H_
#define CORVATA_TESTING_FAULT_INJECTING_PLATFORM_H_

#include <array>
#include <mutex>
#include <string_view>

#include "platform/forwarding_platform.h"

namespace corvata {

enum class CallKind {
  kOpen,  // opening or creating a file (the log and temporary files included)
  kRead,
  kWrite,      // writing, and copying inside the kernel
  kSync,       // making data or a directory durable
  kWriteback,  // starting a file's writeback without waiting (its errors come again at the sync)
  kSeek,       // finding a file's data past its holes, and moving a file's position
  kResize,     // setting a file's size
  kRename,
  kLink,
  kUnlink,
  kMkdir,  // making directories, and reaching them one level at a time
  kRmdir,
  kStat,     // information by path, by handle or in a directory; resolving a path
  kChmod,    // mode changes, by path or by handle
  kUtimens,  // setting times
  kDirRead,  // opening and reading directories
  kClose,
  kPrint,  // writing to standard output or standard error
  kCount
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(CallKind::kCount)>
    kCallKindNames = {"open",     "read",   "write",   "fsync",    "writeback", "seek",
                      "truncate", "rename", "link",    "unlink",   "mkdir",     "rmdir",
                      "stat",     "chmod",  "utimens", "dir-read", "close",     "print"};

class FaultInjectingPlatform : public ForwardingPlatform {
 public:
  explicit FaultInjectingPlatform(Platform& target) : ForwardingPlatform(target) {}

  // Makes call number n (counted from 1) of kind fail with error; one fault at a time.
  void FailNth(CallKind kind, int n, ErrorCode error) {
    std::lock_guard<std::mutex> lock(mutex_);
    faultKind_ = kind;
    faultAt_ = n;
    faultError_ = error;
    faulted_ = false;
  }
  // Forgets the fault and zeroes the counts.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    faultAt_ = 0;
    faulted_ = false;
    counts_.fill(0);
  }
  int Count(CallKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<std::size_t>(kind)];
  }
  // True once the fault has been injected.
  bool Faulted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faulted_;
  }

  ErrorCode Stat(const std::string& p, bool f, FileInfo* i) override {
    return Call(CallKind::kStat, [&] { return real().Stat(p, f, i); });
  }
  ErrorCode ResolvePath(const std::string& p, std::string* r) override {
    return Call(CallKind::kStat, [&] { return real().ResolvePath(p, r); });
  }
  ErrorCode StablePathName(const std::string& p, std::string* n) override {
    return Call(CallKind::kStat, [&] { return real().StablePathName(p, n); });
  }
  ErrorCode ReachDirectoryBeneath(const std::string& r, const std::string& b, bool c,
                                  std::string* l, HeldDirectory* h) override {
    return Call(CallKind::kMkdir, [&] { return real().ReachDirectoryBeneath(r, b, c, l, h); });
  }
  ErrorCode MakeWritable(const std::string& p) override {
    return Call(CallKind::kChmod, [&] { return real().MakeWritable(p); });
  }
  ErrorCode Rename(const std::string& a, const std::string& b) override {
    return Call(CallKind::kRename, [&] { return real().Rename(a, b); });
  }
  ErrorCode RemoveFile(const std::string& p) override {
    return Call(CallKind::kUnlink, [&] { return real().RemoveFile(p); });
  }
  ErrorCode MakeDirectory(const std::string& p) override {
    return Call(CallKind::kMkdir, [&] { return real().MakeDirectory(p); });
  }
  ErrorCode MakeProtectedDirectory(const std::string& p) override {
    return Call(CallKind::kMkdir, [&] { return real().MakeProtectedDirectory(p); });
  }
  ErrorCode RemoveEmptyDirectory(const std::string& p) override {
    return Call(CallKind::kRmdir, [&] { return real().RemoveEmptyDirectory(p); });
  }
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    return Call(CallKind::kOpen, [&] { return real().OpenForReading(p, h); });
  }
  ErrorCode OpenForWriting(const std::string& p, Handle* h) override {
    return Call(CallKind::kOpen, [&] { return real().OpenForWriting(p, h); });
  }
  ErrorCode CreateTemporaryFile(const std::string& d, Handle* h, std::string* p) override {
    return Call(CallKind::kOpen, [&] { return real().CreateTemporaryFile(d, h, p); });
  }
  ErrorCode CreateNamelessFile(const std::string& d, Handle* h) override {
    return Call(CallKind::kOpen, [&] { return real().CreateNamelessFile(d, h); });
  }
  ErrorCode NameNamelessFile(Handle h, const std::string& d, std::string* p) override {
    return Call(CallKind::kLink, [&] { return real().NameNamelessFile(h, d, p); });
  }
  ErrorCode LinkNamelessFile(Handle h, const std::string& p) override {
    return Call(CallKind::kLink, [&] { return real().LinkNamelessFile(h, p); });
  }
  ErrorCode OpenExclusiveLog(const std::string& p, Handle* h) override {
    return Call(CallKind::kOpen, [&] { return real().OpenExclusiveLog(p, h); });
  }
  ErrorCode LockFileIn(const std::string& d, const std::string& n, bool c, Handle* h) override {
    return Call(CallKind::kOpen, [&] { return real().LockFileIn(d, n, c, h); });
  }
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override {
    return Call(CallKind::kRead, [&] { return real().Read(h, b, s, g); });
  }
  ErrorCode ReadAt(Handle h, std::uint64_t o, void* b, std::size_t s, std::size_t* g) override {
    return Call(CallKind::kRead, [&] { return real().ReadAt(h, o, b, s, g); });
  }
  ErrorCode Write(Handle h, const void* d, std::size_t s) override {
    return Call(CallKind::kWrite, [&] { return real().Write(h, d, s); });
  }
  ErrorCode CopyInKernel(Handle a, Handle b, std::uint64_t s) override {
    return Call(CallKind::kWrite, [&] { return real().CopyInKernel(a, b, s); });
  }
  ErrorCode FindData(Handle h, std::uint64_t o, std::uint64_t* s, std::uint64_t* e) override {
    return Call(CallKind::kSeek, [&] { return real().FindData(h, o, s, e); });
  }
  ErrorCode Seek(Handle h, std::uint64_t o) override {
    return Call(CallKind::kSeek, [&] { return real().Seek(h, o); });
  }
  ErrorCode SetSize(Handle h, std::uint64_t s) override {
    return Call(CallKind::kResize, [&] { return real().SetSize(h, s); });
  }
  ErrorCode SyncFileSystem(Handle h) override {
    return Call(CallKind::kSync, [&] { return real().SyncFileSystem(h); });
  }
  ErrorCode SyncData(Handle h) override {
    return Call(CallKind::kSync, [&] { return real().SyncData(h); });
  }
  ErrorCode StartWriteback(Handle h) override {
    return Call(CallKind::kWriteback, [&] { return real().StartWriteback(h); });
  }
  ErrorCode StatHandle(Handle h, FileInfo* i) override {
    return Call(CallKind::kStat, [&] { return real().StatHandle(h, i); });
  }
  ErrorCode SetMode(Handle h, std::uint32_t m) override {
    return Call(CallKind::kChmod, [&] { return real().SetMode(h, m); });
  }
  ErrorCode SetModifiedTime(Handle h, std::int64_t t) override {
    return Call(CallKind::kUtimens, [&] { return real().SetModifiedTime(h, t); });
  }
  ErrorCode Close(Handle h) override {
    // A close that "fails" still releases the handle, as a real one does.
    ErrorCode injected = Call(CallKind::kClose, [] { return 0; });
    ErrorCode closed = real().Close(h);
    return injected != 0 ? injected : closed;
  }
  ErrorCode OpenDirectory(const std::string& p, Handle* d) override {
    return Call(CallKind::kDirRead, [&] { return real().OpenDirectory(p, d); });
  }
  ErrorCode OpenDirectoryAt(Handle p, const std::string& n, Handle* d) override {
    return Call(CallKind::kDirRead, [&] { return real().OpenDirectoryAt(p, n, d); });
  }
  ErrorCode ReadDirectory(Handle d, DirEntry* e, bool* end) override {
    return Call(CallKind::kDirRead, [&] { return real().ReadDirectory(d, e, end); });
  }
  ErrorCode StatAt(Handle d, const std::string& n, bool f, FileInfo* i) override {
    return Call(CallKind::kStat, [&] { return real().StatAt(d, n, f, i); });
  }
  ErrorCode StatDirectory(Handle d, FileInfo* i) override {
    return Call(CallKind::kStat, [&] { return real().StatDirectory(d, i); });
  }
  ErrorCode SyncDirectory(const std::string& p) override {
    return Call(CallKind::kSync, [&] { return real().SyncDirectory(p); });
  }
  ErrorCode Print(Stream s, const std::string& t) override {
    return Call(CallKind::kPrint, [&] { return real().Print(s, t); });
  }

 private:
  template <typename F>
  ErrorCode Call(CallKind kind, F forward) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int n = ++counts_[static_cast<std::size_t>(kind)];
      if (faultAt_ != 0 && kind == faultKind_ && n == faultAt_) {
        faulted_ = true;
        return faultError_;
      }
    }
    return forward();
  }

  mutable std::mutex mutex_;
  std::array<int, static_cast<std::size_t>(CallKind::kCount)> counts_{};
  CallKind faultKind_ = CallKind::kOpen;
  int faultAt_ = 0;
  ErrorCode faultError_ = 0;
  bool faulted_ = false;
};

}  // namespace corvata

#endif  // CORVATA_TESTING_FAULT_INJECTING_PLATFORM_H_
