// A platform that hands every call to another one. Tests derive from it and override only the
// calls they want to watch, change or fail.
#ifndef CORVATA_PLATFORM_FORWARDING_PLATFORM_H_
#define CORVATA_PLATFORM_FORWARDING_PLATFORM_H_

#include "platform/platform.h"

namespace corvata {

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  const Errors& errors() const override { return real().errors(); }
  std::string DescribeError(ErrorCode e) override { return real().DescribeError(e); }
  ErrorCode Stat(const std::string& p, bool f, FileInfo* i) override {
    return real().Stat(p, f, i);
  }
  ErrorCode MakeWritable(const std::string& p) override { return real().MakeWritable(p); }
  ErrorCode Rename(const std::string& a, const std::string& b) override {
    return real().Rename(a, b);
  }
  ErrorCode RemoveFile(const std::string& p) override { return real().RemoveFile(p); }
  ErrorCode MakeDirectory(const std::string& p) override { return real().MakeDirectory(p); }
  ErrorCode MakeProtectedDirectory(const std::string& p) override {
    return real().MakeProtectedDirectory(p);
  }
  ErrorCode RemoveEmptyDirectory(const std::string& p) override {
    return real().RemoveEmptyDirectory(p);
  }
  ErrorCode CurrentDirectory(std::string* p) override { return real().CurrentDirectory(p); }
  ErrorCode ResolvePath(const std::string& p, std::string* r) override {
    return real().ResolvePath(p, r);
  }
  ErrorCode StablePathName(const std::string& p, std::string* n) override {
    return real().StablePathName(p, n);
  }
  ErrorCode ReachDirectoryBeneath(const std::string& r, const std::string& b, bool c,
                                  std::string* l, HeldDirectory* h) override {
    return real().ReachDirectoryBeneath(r, b, c, l, h);
  }
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    return real().OpenForReading(p, h);
  }
  ErrorCode OpenForWriting(const std::string& p, Handle* h) override {
    return real().OpenForWriting(p, h);
  }
  ErrorCode CreateTemporaryFile(const std::string& d, Handle* h, std::string* p) override {
    return real().CreateTemporaryFile(d, h, p);
  }
  ErrorCode CreateNamelessFile(const std::string& d, Handle* h) override {
    return real().CreateNamelessFile(d, h);
  }
  ErrorCode NameNamelessFile(Handle h, const std::string& d, std::string* p) override {
    return real().NameNamelessFile(h, d, p);
  }
  ErrorCode LinkNamelessFile(Handle h, const std::string& p) override {
    return real().LinkNamelessFile(h, p);
  }
  ErrorCode OpenExclusiveLog(const std::string& p, Handle* h) override {
    return real().OpenExclusiveLog(p, h);
  }
  ErrorCode LockFileIn(const std::string& d, const std::string& n, bool c, Handle* h) override {
    return real().LockFileIn(d, n, c, h);
  }
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override {
    return real().Read(h, b, s, g);
  }
  ErrorCode ReadAt(Handle h, std::uint64_t o, void* b, std::size_t s, std::size_t* g) override {
    return real().ReadAt(h, o, b, s, g);
  }
  ErrorCode Write(Handle h, const void* d, std::size_t s) override { return real().Write(h, d, s); }
  ErrorCode CopyInKernel(Handle a, Handle b, std::uint64_t s) override {
    return real().CopyInKernel(a, b, s);
  }
  ErrorCode FindData(Handle h, std::uint64_t o, std::uint64_t* s, std::uint64_t* e) override {
    return real().FindData(h, o, s, e);
  }
  ErrorCode Seek(Handle h, std::uint64_t o) override { return real().Seek(h, o); }
  ErrorCode SetSize(Handle h, std::uint64_t s) override { return real().SetSize(h, s); }
  ErrorCode SyncData(Handle h) override { return real().SyncData(h); }
  ErrorCode SyncFileSystem(Handle h) override { return real().SyncFileSystem(h); }
  ErrorCode StartWriteback(Handle h) override { return real().StartWriteback(h); }
  ErrorCode StatHandle(Handle h, FileInfo* i) override { return real().StatHandle(h, i); }
  ErrorCode SetMode(Handle h, std::uint32_t m) override { return real().SetMode(h, m); }
  ErrorCode SetModifiedTime(Handle h, std::int64_t t) override {
    return real().SetModifiedTime(h, t);
  }
  ErrorCode Close(Handle h) override { return real().Close(h); }
  ErrorCode OpenDirectory(const std::string& p, Handle* d) override {
    return real().OpenDirectory(p, d);
  }
  ErrorCode OpenDirectoryAt(Handle p, const std::string& n, Handle* d) override {
    return real().OpenDirectoryAt(p, n, d);
  }
  ErrorCode ReadDirectory(Handle d, DirEntry* e, bool* end) override {
    return real().ReadDirectory(d, e, end);
  }
  ErrorCode StatAt(Handle d, const std::string& n, bool f, FileInfo* i) override {
    return real().StatAt(d, n, f, i);
  }
  ErrorCode StatDirectory(Handle d, FileInfo* i) override { return real().StatDirectory(d, i); }
  ErrorCode SyncDirectory(const std::string& p) override { return real().SyncDirectory(p); }
  ErrorCode CloseDirectory(Handle d) override { return real().CloseDirectory(d); }
  std::optional<std::string> Environment(const std::string& n) override {
    return real().Environment(n);
  }
  ErrorCode LinkOwner(const std::string& p, bool* t, std::string* o) override {
    return real().LinkOwner(p, t, o);
  }
  ErrorCode WritableByOthers(const std::string& p, bool* o) override {
    return real().WritableByOthers(p, o);
  }
  ErrorCode EntriesReplaceableByOthers(const std::string& p, bool* o) override {
    return real().EntriesReplaceableByOthers(p, o);
  }
  std::string ProgramDirectory() override { return real().ProgramDirectory(); }
  ErrorCode LoadModuleFunction(const std::string& p, const std::string& s, void** a) override {
    return real().LoadModuleFunction(p, s, a);
  }
  bool ProcessExists(long pid) override { return real().ProcessExists(pid); }
  std::string HostName() override { return real().HostName(); }
  void CatchStopSignals() override { real().CatchStopSignals(); }
  void RequestStop() override { real().RequestStop(); }
  bool StopRequested() override { return real().StopRequested(); }
  void Sleep(std::chrono::milliseconds d) override { real().Sleep(d); }
  unsigned UsableProcessors() override { return real().UsableProcessors(); }
  bool AllowOpenFiles(std::uint64_t needed, std::uint64_t* limit) override {
    return real().AllowOpenFiles(needed, limit);
  }
  std::uint64_t OpenFilesAllowed() override { return real().OpenFilesAllowed(); }
  std::int64_t MonotonicMillis() override { return real().MonotonicMillis(); }
  std::int64_t WallClockSeconds() override { return real().WallClockSeconds(); }
  bool IsTerminal(Stream s) override { return real().IsTerminal(s); }
  std::size_t TerminalWidth(Stream s) override { return real().TerminalWidth(s); }
  ErrorCode Print(Stream s, const std::string& t) override { return real().Print(s, t); }

 protected:
  Platform& real() const { return target_; }

 private:
  Platform& target_;
};

}  // namespace corvata

#endif  // CORVATA_PLATFORM_FORWARDING_PLATFORM_H_
