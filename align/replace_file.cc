#include "align/replace_file.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/corvata_exception.h"
#include "fingerprint/crc32.h"
#include "fingerprint/fingerprint.h"
#include "fs/path_text.h"
#include "platform/directory.h"
#include "platform/same_file.h"

namespace corvata {
namespace {

// Large enough that the loop costs few calls per file, small enough to stay out of the way.
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

// What may not be replaced: a directory, or a read-only file. A missing dst is fine. *existing
// is filled (type kNone) for a missing dst.
ErrorCode CheckTarget(Platform& platform, const std::string& dst, FileInfo* existing) {
  const Errors& errors = platform.errors();
  ErrorCode error = platform.Stat(dst, false, existing);
  if (error == errors.notFound) {
    *existing = FileInfo{};
    return 0;
  }
  if (error != 0) return error;
  if (existing->type == FileType::kDirectory) return errors.isDirectory;
  // A link is never read-only itself; what it points to is not touched, only the link replaced.
  if (existing->readOnly) return errors.accessDenied;
  return 0;
}

// Of a and b, which name one file: true when they are one directory entry reached two ways,
// false when they are two names of the file (hard links). The names are compared without
// regard to letter case, and a directory that cannot be described counts as the same: where it
// cannot be told, the file is taken to have one name only, which no move may remove.
bool SameEntryOfOneFile(Platform& platform, const std::string& a, const std::string& b) {
  const std::string dirA = ParentDirectoryWithSeparator(a);
  const std::string dirB = ParentDirectoryWithSeparator(b);
  const std::string nameA = a.substr(dirA.size());
  const std::string nameB = b.substr(dirB.size());
  if (LowerCaseAscii(nameA) != LowerCaseAscii(nameB)) return false;
  FileInfo parentA, parentB;
  if (platform.Stat(dirA.empty() ? std::string(".") : dirA, true, &parentA) != 0 ||
      platform.Stat(dirB.empty() ? std::string(".") : dirB, true, &parentB) != 0) {
    return true;
  }
  return SameFile(parentA, parentB);
}

// Folds length zero bytes, a hole's contents, into the running CRC.
std::uint32_t Crc32OfZeros(std::uint32_t crc, std::uint64_t length) {
  static const char kZeros[64 * 1024] = {};
  for (; length > 0;) {
    const std::size_t piece =
        length < sizeof kZeros ? static_cast<std::size_t>(length) : sizeof kZeros;
    crc = Crc32(crc, kZeros, piece);
    length -= piece;
  }
  return crc;
}

// The copy of one file's data from in to out, both at the same position, offset_, between the
// steps. Each stretch of data goes in the kernel while the kernel takes it, else through the
// program's buffer; the holes between stretches are skipped on both sides, so that they stay
// holes. A copy that went wholly through the buffer has taken its CRC on the way, holes' zeros
// included. Without mayHaveHoles the holes are not looked for: all of in counts as data.
class DataCopy {
 public:
  DataCopy(Platform& platform, Handle in, Handle out, bool wantCrc, bool mayHaveHoles)
      : platform_(platform), in_(in), out_(out), wantCrc_(wantCrc), mayHaveHoles_(mayHaveHoles) {}

  // Copies the stretches of the first size bytes, then, unless the kernel wrote some, whatever
  // follows through the buffer (a file that grew, or does not know its size, as in /proc).
  ErrorCode Run(std::uint64_t size) {
    if (ErrorCode error = CopyStretches(&size)) return error;
    if (offset_ != size) {
      if (ErrorCode error = EndWithHole(size)) return error;
    }
    if (kernelWrote_) return 0;
    std::uint64_t copied = 0;
    return CopyThroughBuffer(std::numeric_limits<std::uint64_t>::max(), &copied);
  }

  // The CRC of everything copied, when it was wanted and every byte went through the buffer;
  // nothing after a kernel copy, whose result has to be read back.
  std::optional<std::uint32_t> crc() const {
    if (!wantCrc_ || kernelWrote_) return std::nullopt;
    return crc_;
  }

 private:
  // Copies stretch after stretch below *size; a file that became shorter meanwhile ends where it
  // now ends, and *size says so.
  ErrorCode CopyStretches(std::uint64_t* size) {
    while (offset_ < *size) {
      std::uint64_t start = 0, end = 0;
      if (ErrorCode error = FindStretch(*size, &start, &end)) return error;
      if (start >= end) {
        *size = std::min(start, *size);
        return 0;
      }
      const std::uint64_t hole = start - offset_;
      if (hole > 0) {
        if (ErrorCode error = SkipTo(start)) return error;
      }
      if (inKernel_) {
        bool declined = false;
        if (ErrorCode error = CopyInKernel(end - start, &declined)) return error;
        if (!declined) continue;
      }
      FoldZeros(hole);
      std::uint64_t copied = 0;
      if (ErrorCode error = CopyThroughBuffer(end - offset_, &copied)) return error;
      if (offset_ < end) {
        *size = offset_;
        return 0;
      }
    }
    return 0;
  }

  // The next stretch of in's data at or after offset_, cut at size: [*start, *end), or
  // *start >= *end when there is none before size (then *start is where the data ends). Where
  // the file system cannot tell its holes, all of it is data.
  ErrorCode FindStretch(std::uint64_t size, std::uint64_t* start, std::uint64_t* end) {
    *start = offset_;
    *end = size;
    if (!mayHaveHoles_) return 0;
    ErrorCode error = platform_.FindData(in_, offset_, start, end);
    if (error == platform_.errors().notSupported) {
      *start = offset_;
      *end = size;
    } else if (error != 0) {
      return error;
    }
    *start = std::max(*start, offset_);
    if (*start >= size) *end = *start;
    *end = std::min(*end, size);
    return 0;
  }

  // Moves both positions over a hole to offset.
  ErrorCode SkipTo(std::uint64_t offset) {
    if (ErrorCode error = platform_.Seek(in_, offset)) return error;
    if (ErrorCode error = platform_.Seek(out_, offset)) return error;
    offset_ = offset;
    return 0;
  }

  // Copies length bytes in the kernel. *declined, with nothing written, when the kernel has no
  // way for these two files: then this stretch and the rest go through the buffer.
  ErrorCode CopyInKernel(std::uint64_t length, bool* declined) {
    const Errors& errors = platform_.errors();
    ErrorCode error = platform_.CopyInKernel(in_, out_, length);
    if (error == 0) {
      kernelWrote_ = true;
      offset_ += length;
      return 0;
    }
    if (error != errors.notSupported && error != errors.crossDevice &&
        error != errors.invalidArgument) {
      return error;
    }
    inKernel_ = false;
    *declined = true;
    return 0;
  }

  // Copies through the buffer up to limit bytes, fewer when in ends first; *copied says how
  // many. A stop request before a block throws StopException().
  ErrorCode CopyThroughBuffer(std::uint64_t limit, std::uint64_t* copied) {
    if (!buffer_) buffer_.emplace(kCopyBufferSize);
    while (*copied < limit) {
      if (platform_.StopRequested()) throw StopException();
      const std::size_t ask =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer_->size(), limit - *copied));
      std::size_t got = 0;
      if (ErrorCode error = platform_.Read(in_, buffer_->data(), ask, &got)) return error;
      if (got == 0) break;
      if (ErrorCode error = platform_.Write(out_, buffer_->data(), got)) return error;
      if (wantCrc_) crc_ = Crc32(crc_, buffer_->data(), got);
      *copied += got;
      offset_ += got;
    }
    return 0;
  }

  // A hole at the end has no data to write: the size alone makes it.
  ErrorCode EndWithHole(std::uint64_t size) {
    if (ErrorCode error = platform_.SetSize(out_, size)) return error;
    if (size > offset_) FoldZeros(size - offset_);
    if (ErrorCode error = platform_.Seek(in_, size)) return error;
    if (ErrorCode error = platform_.Seek(out_, size)) return error;
    offset_ = size;
    return 0;
  }

  void FoldZeros(std::uint64_t length) {
    if (wantCrc_ && !kernelWrote_) crc_ = Crc32OfZeros(crc_, length);
  }

  Platform& platform_;
  const Handle in_;
  const Handle out_;
  const bool wantCrc_;
  const bool mayHaveHoles_;
  std::optional<AlignedBuffer> buffer_;  // made at the first copy through it
  bool inKernel_ = true;                 // until the kernel declines once
  bool kernelWrote_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t offset_ = 0;
};

// Gives the written file out the source's permission bits (less set-user-id and set-group-id)
// and modification time.
ErrorCode GiveModeAndTime(Platform& platform, Handle out, const FileInfo& source) {
  if (ErrorCode error = platform.SetMode(out, source.mode & 01777)) return error;
  // The time comes last: writing the data would change it again.
  return platform.SetModifiedTime(out, source.modifiedNs);
}

// Fills the open temporary file out from in (with crc given: and takes the CRC of what it
// holds), starts its writeback, and gives it the source's mode and time.
ErrorCode Fill(Platform& platform, Handle in, const FileInfo& source, Handle out,
               std::uint32_t* crc) {
  // A file that takes at least its size on the disk has no hole worth keeping: written in full,
  // its copy takes no more room than it does, and no call is spent looking for holes.
  DataCopy copy(platform, in, out, crc != nullptr, source.allocated < source.size);
  ErrorCode error = copy.Run(source.size);
  // The disk starts on the data at once: the read-back below, and the work on other files
  // until the sync, wait for it less. Its error, if any, comes again from the sync.
  if (error == 0) platform.StartWriteback(out);
  if (error == 0 && crc != nullptr) {
    if (std::optional<std::uint32_t> taken = copy.crc()) {
      *crc = *taken;
    } else {
      // What the kernel wrote is read back, before the file can take the target's name.
      error = OpenFileCrc32(platform, out, crc);
    }
  }
  if (error == 0) error = GiveModeAndTime(platform, out, source);
  return error;
}

// Opens the temporary file for a target in dir: a nameless one where the file system has them
// (*temporary stays empty), a hidden named one otherwise.
ErrorCode OpenTemporary(Platform& platform, const std::string& dir, File* out,
                        std::string* temporary) {
  const Errors& errors = platform.errors();
  Handle handle = kNoHandle;
  ErrorCode error = platform.CreateNamelessFile(dir, &handle);
  if (error == errors.notSupported || error == errors.invalidArgument ||
      error == errors.isDirectory) {
    error = platform.CreateTemporaryFile(dir, &handle, temporary);
  }
  if (error == 0) *out = File(platform, handle);
  return error;
}

}  // namespace

PendingCopy::PendingCopy(PendingCopy&& other) noexcept
    : file_(std::move(other.file_)),
      directory_(std::move(other.directory_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)),
      size_(other.size_),
      targetMissing_(other.targetMissing_),
      mode_(other.mode_) {}

PendingCopy& PendingCopy::operator=(PendingCopy&& other) noexcept {
  if (this != &other) {
    Abandon();
    file_ = std::move(other.file_);
    directory_ = std::move(other.directory_);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::move(other.target_);
    size_ = other.size_;
    targetMissing_ = other.targetMissing_;
    mode_ = other.mode_;
  }
  return *this;
}

void PendingCopy::Abandon() {
  // A nameless file goes with its last handle; a named one is removed.
  Platform* platform = file_.platform();
  file_.Close();
  if (!temporary_.empty()) platform->RemoveFile(std::exchange(temporary_, {}));
}

ErrorCode PendingCopy::Finish(bool dataDurable) {
  Platform& platform = *file_.platform();
  // The data reaches the disk before the file takes the target's name: after a power loss the
  // target is the old file or the complete new one.
  ErrorCode error = dataDurable ? 0 : platform.SyncData(file_.get());
  // A nameless file whose target was missing takes the target's name at once: one name made in
  // the directory instead of a temporary one and a rename, which a first deployment of many
  // small files pays for in lookups. Should the name be taken meanwhile, or the link fail, the
  // file is named and renamed as any other.
  bool linked = false;
  if (error == 0 && temporary_.empty() && targetMissing_) {
    linked = platform.LinkNamelessFile(file_.get(), target_) == 0;
  }
  if (error == 0 && !linked && temporary_.empty()) {
    error = platform.NameNamelessFile(file_.get(), directory_, &temporary_);
  }
  // A delayed write error (a full disk on a network file system) shows only here.
  ErrorCode closed = file_.Close();
  if (error == 0) error = closed;
  if (linked) {
    // The target was missing, and is again.
    if (error != 0) platform.RemoveFile(target_);
    return error;
  }
  if (error == 0) error = platform.Rename(temporary_, target_);
  if (error != 0 && !temporary_.empty()) platform.RemoveFile(temporary_);
  temporary_.clear();
  return error;
}

ErrorCode PendingCopy::Stage(std::string* staged, bool dataDurable) {
  Platform& platform = *file_.platform();
  ErrorCode error = dataDurable ? 0 : platform.SyncData(file_.get());
  if (error == 0 && temporary_.empty()) {
    error = platform.NameNamelessFile(file_.get(), directory_, &temporary_);
  }
  ErrorCode closed = file_.Close();
  if (error == 0) error = closed;
  if (error != 0) {
    if (!temporary_.empty()) platform.RemoveFile(temporary_);
  } else {
    *staged = temporary_;
  }
  temporary_.clear();
  return error;
}

ErrorCode PendingCopy::DigestWritten(AlignedBuffer& block, FileDigest* digest) const {
  // A copy is finished whatever stop is asked meanwhile.
  return DigestOpenFile(*file_.platform(), file_.get(), block, digest,
                        {.crc = true, .hearsStop = false});
}

ErrorCode PendingCopy::HashWritten(FileHash* hash, std::uint64_t* size) const {
  Platform& platform = *file_.platform();
  AlignedBuffer block(kFingerprintReadBlock);
  FileHasher hasher;
  std::uint64_t offset = 0;
  for (;;) {
    std::size_t got = 0;
    if (ErrorCode error = platform.ReadAt(file_.get(), offset, block.data(), block.size(), &got)) {
      return error;
    }
    if (got == 0) break;
    hasher.Update(block.data(), got);
    offset += got;
  }
  *hash = hasher.Finish();
  *size = offset;
  return 0;
}

ErrorCode PendingCopy::Begin(Platform& platform, const std::string& src, const FileInfo& source,
                             const std::string& dst, std::uint64_t size, PendingCopy* copy) {
  FileInfo existing;
  if (ErrorCode error = CheckTarget(platform, dst, &existing)) return error;
  // Another name of the source (a hard link) is replaced like any other target; the source's
  // own entry reached by another path is not, as the rename would take its place.
  if (SameFile(existing, source) && SameEntryOfOneFile(platform, src, dst)) {
    return platform.errors().invalidArgument;
  }
  copy->target_ = dst;
  copy->directory_ = ParentDirectoryWithSeparator(dst);
  copy->size_ = size;
  copy->mode_ = source.mode & 01777;
  copy->targetMissing_ = existing.type == FileType::kNone;
  return OpenTemporary(platform, copy->directory_, &copy->file_, &copy->temporary_);
}

ErrorCode StartCopy(Platform& platform, const std::string& src, const std::string& dst,
                    PendingCopy* pending, std::uint32_t* placedCrc) {
  File in;  // read only: its close loses nothing
  if (ErrorCode error = File::OpenForReading(platform, src, &in)) return error;
  FileInfo source;
  if (ErrorCode error = platform.StatHandle(in.get(), &source)) return error;
  // Abandoned, should anything below fail or throw, before in is closed.
  PendingCopy copy;
  if (ErrorCode error = PendingCopy::Begin(platform, src, source, dst, source.size, &copy)) {
    return error;
  }
  // Taken into a local first: the caller's value changes only on success.
  std::uint32_t crc = 0;
  if (ErrorCode error = Fill(platform, in.get(), source, copy.file_.get(),
                             placedCrc != nullptr ? &crc : nullptr)) {
    return error;
  }
  if (placedCrc != nullptr) *placedCrc = crc;
  *pending = std::move(copy);
  return 0;
}

ErrorCode StartCopyOfBytes(Platform& platform, const std::string& src, std::string_view bytes,
                           const std::string& dst, PendingCopy* pending, std::uint32_t* placedCrc) {
  FileInfo source;
  if (ErrorCode error = platform.Stat(src, true, &source)) return error;
  PendingCopy copy;
  if (ErrorCode error = PendingCopy::Begin(platform, src, source, dst, bytes.size(), &copy)) {
    return error;
  }
  const Handle out = copy.file_.get();
  if (!bytes.empty()) {
    if (ErrorCode error = platform.Write(out, bytes.data(), bytes.size())) return error;
  }
  platform.StartWriteback(out);
  if (ErrorCode error = GiveModeAndTime(platform, out, source)) return error;
  if (placedCrc != nullptr) *placedCrc = Crc32(0, bytes.data(), bytes.size());
  *pending = std::move(copy);
  return 0;
}

// The temporary file is a nameless one where the file system allows, so that a killed process
// leaves nothing. A dst that is another name of src (a hard link) is replaced like any other: it
// becomes a file of its own. Read-only is checked here, as root may write anything.
ErrorCode ReplaceByCopy(Platform& platform, const std::string& src, const std::string& dst,
                        std::uint32_t* placedCrc) {
  PendingCopy pending;
  if (ErrorCode error = StartCopy(platform, src, dst, &pending, placedCrc)) return error;
  return pending.Finish();
}

bool IsSameEntry(Platform& platform, const std::string& a, const std::string& b) {
  FileInfo infoA, infoB;
  if (platform.Stat(a, false, &infoA) != 0 || platform.Stat(b, false, &infoB) != 0) return false;
  return SameFile(infoA, infoB) && SameEntryOfOneFile(platform, a, b);
}

ErrorCode ReplaceByMove(Platform& platform, const std::string& src, const std::string& dst) {
  FileInfo existing;
  if (ErrorCode error = CheckTarget(platform, dst, &existing)) return error;
  FileInfo source;
  if (existing.type != FileType::kNone && platform.Stat(src, false, &source) == 0 &&
      SameFile(existing, source)) {
    if (SameEntryOfOneFile(platform, src, dst)) return platform.errors().invalidArgument;
    // A rename between two names of one file does nothing at all: the file is at dst
    // already, and only the source's name is left to go.
    return platform.RemoveFile(src);
  }
  return platform.Rename(src, dst);
}

void RemoveStaleTemporaryFiles(Platform& platform, const std::string& dir) {
  std::vector<std::string> stale;
  // Another machine's copy in flight on a shared target, or a file that merely looks like one,
  // is not this machine's to judge: only names made here for a process gone from here go.
  const std::string host = platform.HostName();
  {
    Directory handle;
    if (Directory::Open(platform, dir.empty() ? std::string(".") : dir, &handle) != 0) return;
    for (;;) {
      DirEntry entry;
      bool atEnd = false;
      if (platform.ReadDirectory(handle.get(), &entry, &atEnd) != 0 || atEnd) break;
      const long owner = TemporaryFileOwner(entry.name, host);
      if (owner > 0 && !platform.ProcessExists(owner)) stale.push_back(entry.name);
    }
  }
  for (const std::string& name : stale)
    platform.RemoveFile(dir.empty() ? name : JoinPath(dir, name));
}

void RemoveStaleTemporaryFilesBelow(Platform& platform, const std::string& root) {
  // Walked here rather than listed: a listing of the tree leaves the program's own names out,
  // and a directory may hold nothing else. Each directory is read once; links are entries,
  // never walked.
  const std::string host = platform.HostName();
  std::vector<std::string> pending = {root};
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    std::vector<std::string> stale;
    Directory handle;
    if (Directory::Open(platform, dir, &handle) != 0) continue;
    for (;;) {
      DirEntry entry;
      bool atEnd = false;
      if (platform.ReadDirectory(handle.get(), &entry, &atEnd) != 0 || atEnd) break;
      if (entry.name == "." || entry.name == "..") continue;
      const std::string path = JoinPath(dir, entry.name);
      FileInfo info;
      if (entry.type == FileType::kDirectory ||
          (entry.type == FileType::kNone && platform.Stat(path, false, &info) == 0 &&
           info.type == FileType::kDirectory)) {
        pending.push_back(path);
      } else if (const long owner = TemporaryFileOwner(entry.name, host);
                 owner > 0 && !platform.ProcessExists(owner)) {
        stale.push_back(path);
      }
    }
    handle.Close();
    for (const std::string& path : stale) platform.RemoveFile(path);
  }
}

}  // namespace corvata
