#include "testing/power_loss_platform.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace corvata {
namespace {

namespace fs = std::filesystem;

// The platform's paths are UTF-8 on every system; std::filesystem is told so.
fs::path Fs(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Text(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

std::string NativeText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool ReadWhole(const fs::path& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes contents over the file at path in place, so that every name of the file sees them; a
// read-only file is made writable for it and then read-only again.
bool WriteInPlace(const fs::path& path, const std::string& contents) {
  std::error_code ec;
  const fs::perms before = fs::status(path, ec).permissions();
  if (ec) return false;
  const bool readOnly = (before & fs::perms::owner_write) == fs::perms::none;
  if (readOnly) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  bool written = false;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
      out.close();
      written = !out.fail();
    }
  }
  if (readOnly) fs::permissions(path, before, ec);
  return written;
}

}  // namespace

PowerLossPlatform::PowerLossPlatform(Platform& target, std::string root, std::string scratch)
    : ForwardingPlatform(target), scratch_(std::move(scratch)) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(Fs(root), ec);
  root_ = Text(ec ? Fs(root) : canonical);
  fs::create_directories(Fs(scratch_), ec);
}

PowerLossPlatform::~PowerLossPlatform() { ForgetScratch(); }

void PowerLossPlatform::CutPowerAt(long call) {
  std::lock_guard<std::mutex> lock(mutex_);
  cutAt_ = call;
}

long PowerLossPlatform::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

bool PowerLossPlatform::powerLost() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

bool PowerLossPlatform::Off() {
  ++calls_;
  if (!lost_ && cutAt_ != 0 && calls_ >= cutAt_) lost_ = true;
  return lost_;
}

std::string PowerLossPlatform::Tracked(const std::string& dir, bool exists) {
  std::error_code ec;
  const fs::path given = Fs(dir.empty() ? std::string(".") : dir);
  const fs::path canonical = exists ? fs::canonical(given, ec) : fs::weakly_canonical(given, ec);
  if (ec) return std::string();
  std::string text = Text(canonical);
  if (text != root_ && !text.starts_with(root_ + "/")) return std::string();
  return text;
}

std::string PowerLossPlatform::DirectoryOf(const std::string& path) {
  fs::path entry = Fs(path);
  // A trailing separator names the entry before it.
  if (!entry.has_filename()) entry = entry.parent_path();
  const fs::path parent = entry.parent_path();
  return Tracked(parent.empty() ? std::string(".") : NativeText(parent));
}

void PowerLossPlatform::KeepDirectory(const std::string& dir) {
  if (dir.empty() || durableEntries_.count(dir) != 0) return;
  Entries entries;
  std::error_code ec;
  for (const fs::directory_entry& found : fs::directory_iterator(Fs(dir), ec)) {
    FileInfo info;
    if (real().Stat(NativeText(found.path()), false, &info) != 0) continue;
    Entry entry;
    entry.type = info.type;
    entry.id = {info.device, info.inode};
    std::error_code kept;
    if (info.type == FileType::kRegular) {
      const fs::path copy = Fs(scratch_) / ("kept-" + std::to_string(++kept_));
      fs::create_hard_link(found.path(), copy, kept);
      // Without hard links, a copy brings the old contents back all the same.
      if (kept) fs::copy_file(found.path(), copy, kept);
      if (!kept) entry.kept = NativeText(copy);
    } else if (info.type == FileType::kSymlink) {
      entry.linkTarget = NativeText(fs::read_symlink(found.path(), kept));
    }
    entries.emplace(Text(found.path().filename()), std::move(entry));
  }
  durableEntries_.emplace(dir, std::move(entries));
}

void PowerLossPlatform::KeepDirectoryOf(const std::string& path) {
  KeepDirectory(DirectoryOf(path));
}

void PowerLossPlatform::KeepFileData(const FileId& id, Handle readable, const std::string& path) {
  if (durableData_.count(id) != 0) return;
  std::string contents;
  bool read = false;
  if (readable != kNoHandle) {
    char block[64 * 1024];
    read = true;
    for (std::uint64_t offset = 0;;) {
      std::size_t got = 0;
      if (real().ReadAt(readable, offset, block, sizeof block, &got) != 0) {
        read = false;
        contents.clear();
        break;
      }
      if (got == 0) break;
      contents.append(block, got);
      offset += got;
    }
  }
  if (!read && !path.empty()) {
    // A handle open for writing only: the file is read by the name it was opened under, if
    // that name still leads to it.
    FileInfo info;
    if (real().Stat(path, true, &info) == 0 && FileId{info.device, info.inode} == id) {
      ReadWhole(Fs(path), &contents);
    }
  }
  durableData_.emplace(id, std::move(contents));
}

void PowerLossPlatform::KeepHandleData(Handle h) {
  FileInfo info;
  if (real().StatHandle(h, &info) != 0 || info.type != FileType::kRegular) return;
  auto opened = openedAs_.find(h);
  KeepFileData({info.device, info.inode}, h,
               opened != openedAs_.end() ? opened->second : std::string());
}

void PowerLossPlatform::NewFile(Handle h) {
  FileInfo info;
  if (real().StatHandle(h, &info) == 0) durableData_[{info.device, info.inode}] = std::string();
}

bool PowerLossPlatform::RestoreDirectory(const std::string& dir, const Entries& entries,
                                         std::string* why) {
  bool ok = true;
  const fs::path at = Fs(dir);
  std::error_code ec;
  std::vector<fs::path> added;
  for (const fs::directory_entry& found : fs::directory_iterator(at, ec)) {
    FileInfo info;
    if (real().Stat(NativeText(found.path()), false, &info) != 0) continue;
    auto was = entries.find(Text(found.path().filename()));
    const bool same = was != entries.end() && was->second.type == info.type &&
                      was->second.id == FileId{info.device, info.inode};
    if (!same) added.push_back(found.path());
  }
  if (ec) {
    *why += "cannot list " + dir + "; ";
    return false;
  }
  // What the directory did not hold at its last sync is gone, and whatever lies below it.
  for (const fs::path& path : added) {
    std::error_code removed;
    fs::remove_all(path, removed);
    if (removed) {
      *why += "cannot remove " + Text(path) + "; ";
      ok = false;
    }
  }
  // What it held comes back: the same file for a file, a directory for a directory, the link.
  for (const auto& [name, entry] : entries) {
    const fs::path path = at / Fs(name);
    std::error_code exists;
    if (fs::symlink_status(path, exists).type() != fs::file_type::not_found) continue;
    std::error_code made;
    if (entry.type == FileType::kRegular && !entry.kept.empty()) {
      fs::create_hard_link(Fs(entry.kept), path, made);
      if (made) fs::copy_file(Fs(entry.kept), path, made);
    } else if (entry.type == FileType::kDirectory) {
      fs::create_directory(path, made);
    } else if (entry.type == FileType::kSymlink) {
      fs::create_symlink(Fs(entry.linkTarget), path, made);
    } else {
      continue;
    }
    if (made) {
      *why += "cannot put back " + Text(path) + "; ";
      ok = false;
    }
  }
  return ok;
}

bool PowerLossPlatform::RestoreFileData(std::string* why) {
  bool ok = true;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Fs(root_), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    FileInfo info;
    if (real().Stat(NativeText(it->path()), false, &info) != 0 || info.type != FileType::kRegular) {
      continue;
    }
    auto durable = durableData_.find({info.device, info.inode});
    if (durable == durableData_.end()) continue;
    if (!WriteInPlace(it->path(), durable->second)) {
      *why += "cannot rewrite " + Text(it->path()) + "; ";
      ok = false;
    }
  }
  if (ec) {
    *why += "cannot walk " + root_ + "; ";
    ok = false;
  }
  return ok;
}

void PowerLossPlatform::ForgetScratch() {
  std::error_code ec;
  for (const fs::directory_entry& found : fs::directory_iterator(Fs(scratch_), ec)) {
    std::error_code removed;
    fs::remove_all(found.path(), removed);
  }
}

bool PowerLossPlatform::DropUnsyncedState(std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string said;
  bool ok = true;
  // Parents before children (a parent's path sorts first): a directory whose entry its parent
  // lost has gone with it.
  for (const auto& [dir, entries] : durableEntries_) {
    std::error_code ec;
    if (fs::symlink_status(Fs(dir), ec).type() != fs::file_type::directory) continue;
    ok = RestoreDirectory(dir, entries, &said) && ok;
  }
  ok = RestoreFileData(&said) && ok;
  durableEntries_.clear();
  durableData_.clear();
  ForgetScratch();
  cutAt_ = 0;
  lost_ = false;
  if (why != nullptr) *why = said;
  return ok;
}

// ---- Calls that change nothing on the disk: forwarded until the power goes.

ErrorCode PowerLossPlatform::Stat(const std::string& p, bool f, FileInfo* i) {
  return Powered([&] { return real().Stat(p, f, i); });
}
ErrorCode PowerLossPlatform::MakeWritable(const std::string& p) {
  return Powered([&] { return real().MakeWritable(p); });
}
ErrorCode PowerLossPlatform::CurrentDirectory(std::string* p) {
  return Powered([&] { return real().CurrentDirectory(p); });
}
ErrorCode PowerLossPlatform::ResolvePath(const std::string& p, std::string* r) {
  return Powered([&] { return real().ResolvePath(p, r); });
}
ErrorCode PowerLossPlatform::StablePathName(const std::string& p, std::string* n) {
  return Powered([&] { return real().StablePathName(p, n); });
}
ErrorCode PowerLossPlatform::WritableByOthers(const std::string& p, bool* o) {
  return Powered([&] { return real().WritableByOthers(p, o); });
}
ErrorCode PowerLossPlatform::EntriesReplaceableByOthers(const std::string& p, bool* o) {
  return Powered([&] { return real().EntriesReplaceableByOthers(p, o); });
}
ErrorCode PowerLossPlatform::OpenForReading(const std::string& p, Handle* h) {
  return Powered([&] { return real().OpenForReading(p, h); });
}
ErrorCode PowerLossPlatform::Read(Handle h, void* b, std::size_t s, std::size_t* g) {
  return Powered([&] { return real().Read(h, b, s, g); });
}
ErrorCode PowerLossPlatform::ReadAt(Handle h, std::uint64_t o, void* b, std::size_t s,
                                    std::size_t* g) {
  return Powered([&] { return real().ReadAt(h, o, b, s, g); });
}
ErrorCode PowerLossPlatform::FindData(Handle h, std::uint64_t o, std::uint64_t* s,
                                      std::uint64_t* e) {
  return Powered([&] { return real().FindData(h, o, s, e); });
}
ErrorCode PowerLossPlatform::Seek(Handle h, std::uint64_t o) {
  return Powered([&] { return real().Seek(h, o); });
}
ErrorCode PowerLossPlatform::StartWriteback(Handle h) {
  return Powered([&] { return real().StartWriteback(h); });
}
ErrorCode PowerLossPlatform::StatHandle(Handle h, FileInfo* i) {
  return Powered([&] { return real().StatHandle(h, i); });
}
ErrorCode PowerLossPlatform::SetMode(Handle h, std::uint32_t m) {
  return Powered([&] { return real().SetMode(h, m); });
}
ErrorCode PowerLossPlatform::SetModifiedTime(Handle h, std::int64_t t) {
  return Powered([&] { return real().SetModifiedTime(h, t); });
}
ErrorCode PowerLossPlatform::OpenDirectory(const std::string& p, Handle* d) {
  return Powered([&] { return real().OpenDirectory(p, d); });
}
ErrorCode PowerLossPlatform::OpenDirectoryAt(Handle p, const std::string& n, Handle* d) {
  return Powered([&] { return real().OpenDirectoryAt(p, n, d); });
}
ErrorCode PowerLossPlatform::ReadDirectory(Handle d, DirEntry* e, bool* end) {
  return Powered([&] { return real().ReadDirectory(d, e, end); });
}
ErrorCode PowerLossPlatform::StatAt(Handle d, const std::string& n, bool f, FileInfo* i) {
  return Powered([&] { return real().StatAt(d, n, f, i); });
}
ErrorCode PowerLossPlatform::StatDirectory(Handle d, FileInfo* i) {
  return Powered([&] { return real().StatDirectory(d, i); });
}

// ---- Calls that change entries or data: what they change is kept first.

ErrorCode PowerLossPlatform::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectoryOf(from);
  KeepDirectoryOf(to);
  return real().Rename(from, to);
}

ErrorCode PowerLossPlatform::RemoveFile(const std::string& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectoryOf(p);
  return real().RemoveFile(p);
}

ErrorCode PowerLossPlatform::MakeDirectory(const std::string& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectoryOf(p);
  return real().MakeDirectory(p);
}

ErrorCode PowerLossPlatform::MakeProtectedDirectory(const std::string& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectoryOf(p);
  return real().MakeProtectedDirectory(p);
}

ErrorCode PowerLossPlatform::RemoveEmptyDirectory(const std::string& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectoryOf(p);
  return real().RemoveEmptyDirectory(p);
}

ErrorCode PowerLossPlatform::ReachDirectoryBeneath(const std::string& r, const std::string& b,
                                                   bool c, std::string* l, HeldDirectory* h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  if (c) {
    // The first level that is missing is a new entry of a directory that exists; each level
    // after it, of a directory made here, that held nothing at its last sync.
    fs::path level = Fs(r);
    bool missing = false;
    for (const fs::path& part : Fs(b)) {
      if (part.empty() || part == ".") continue;
      if (missing) {
        const std::string made = Tracked(NativeText(level), false);
        if (!made.empty()) durableEntries_.emplace(made, Entries());
      }
      level /= part;
      std::error_code ec;
      if (!missing && fs::symlink_status(level, ec).type() == fs::file_type::not_found) {
        KeepDirectoryOf(NativeText(level));
        missing = true;
      }
    }
  }
  return real().ReachDirectoryBeneath(r, b, c, l, h);
}

ErrorCode PowerLossPlatform::OpenForWriting(const std::string& p, Handle* h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  FileInfo info;
  const bool existed = real().Stat(p, true, &info) == 0 && info.type == FileType::kRegular;
  // Emptied by the open: what it held is what the disk holds until the next sync.
  if (existed) {
    KeepFileData({info.device, info.inode}, kNoHandle, p);
  } else {
    KeepDirectoryOf(p);
  }
  ErrorCode error = real().OpenForWriting(p, h);
  if (error != 0) return error;
  openedAs_[*h] = p;
  if (!existed) NewFile(*h);
  return 0;
}

ErrorCode PowerLossPlatform::OpenExclusiveLog(const std::string& p, Handle* h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  FileInfo info;
  const bool existed = real().Stat(p, false, &info) == 0 && info.type == FileType::kRegular;
  if (existed) {
    KeepFileData({info.device, info.inode}, kNoHandle, p);
  } else {
    KeepDirectoryOf(p);
  }
  ErrorCode error = real().OpenExclusiveLog(p, h);
  if (error != 0) return error;
  openedAs_[*h] = p;
  if (!existed) NewFile(*h);
  return 0;
}

ErrorCode PowerLossPlatform::CreateTemporaryFile(const std::string& d, Handle* h, std::string* p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectory(Tracked(d));
  ErrorCode error = real().CreateTemporaryFile(d, h, p);
  if (error != 0) return error;
  openedAs_[*h] = *p;
  NewFile(*h);
  return 0;
}

ErrorCode PowerLossPlatform::CreateNamelessFile(const std::string& d, Handle* h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  // No entry yet: only its data is new.
  ErrorCode error = real().CreateNamelessFile(d, h);
  if (error == 0) NewFile(*h);
  return error;
}

ErrorCode PowerLossPlatform::NameNamelessFile(Handle h, const std::string& d, std::string* p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectory(Tracked(d));
  return real().NameNamelessFile(h, d, p);
}

ErrorCode PowerLossPlatform::LinkNamelessFile(Handle h, const std::string& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepDirectoryOf(p);
  return real().LinkNamelessFile(h, p);
}

ErrorCode PowerLossPlatform::Write(Handle h, const void* d, std::size_t s) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepHandleData(h);
  return real().Write(h, d, s);
}

ErrorCode PowerLossPlatform::CopyInKernel(Handle a, Handle b, std::uint64_t s) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepHandleData(b);
  return real().CopyInKernel(a, b, s);
}

ErrorCode PowerLossPlatform::SetSize(Handle h, std::uint64_t s) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  KeepHandleData(h);
  return real().SetSize(h, s);
}

ErrorCode PowerLossPlatform::SyncData(Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  ErrorCode error = real().SyncData(h);
  FileInfo info;
  if (error == 0 && real().StatHandle(h, &info) == 0) durableData_.erase({info.device, info.inode});
  return error;
}

// The whole disk below root is one file system here: everything becomes durable.
ErrorCode PowerLossPlatform::SyncFileSystem(Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  ErrorCode error = real().SyncFileSystem(h);
  if (error == 0) {
    durableData_.clear();
    durableEntries_.clear();
  }
  return error;
}

ErrorCode PowerLossPlatform::SyncDirectory(const std::string& p) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Off()) return real().errors().ioError;
  ErrorCode error = real().SyncDirectory(p);
  if (error == 0) durableEntries_.erase(Tracked(p));
  return error;
}

// A close after the cut still gives the handle back, as the process's end would.
ErrorCode PowerLossPlatform::Close(Handle h) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool off = Off();
  openedAs_.erase(h);
  ErrorCode error = real().Close(h);
  return off ? real().errors().ioError : error;
}

ErrorCode PowerLossPlatform::CloseDirectory(Handle d) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool off = Off();
  ErrorCode error = real().CloseDirectory(d);
  return off ? real().errors().ioError : error;
}

}  // namespace corvata
