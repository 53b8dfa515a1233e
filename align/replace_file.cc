#include "align/replace_file.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#include "base/corvata_exception.h"
#include "fingerprint/crc32.h"
#include "fingerprint/fingerprint.h"
#include "fs/path_text.h"

namespace corvata {
namespace {

// Large enough that the loop costs few calls per file, small enough to stay out of the way.
constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;
// The kernel copies into a page-aligned buffer several times faster than into one that is not.
constexpr std::align_val_t kCopyBufferAlignment{4096};

struct AlignedDelete {
  void operator()(char* p) const { ::operator delete[](p, kCopyBufferAlignment); }
};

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

// Copies in to out: the stretches of data of the first size bytes (each in the kernel where it
// can, else through the buffer), the holes between them left unwritten so that they stay holes,
// then through the buffer whatever follows (a file that grew, or does not know its size, as in
// /proc). With crc given, a copy that went through the buffer only takes the CRC of the whole
// contents on the way, the holes' zeros included, and sets *crcTaken; after a kernel copy
// *crcTaken stays false, and the caller reads the result back.
ErrorCode CopyData(Platform& platform, Handle in, Handle out, std::uint64_t size,
                   std::uint32_t* crc, bool* crcTaken) {
  const Errors& errors = platform.errors();
  std::unique_ptr<char[], AlignedDelete> buffer;
  auto bufferData = [&] {
    if (!buffer) {
      buffer.reset(static_cast<char*>(::operator new[](kCopyBufferSize, kCopyBufferAlignment)));
    }
    return buffer.get();
  };
  bool inKernel = true;
  bool kernelWrote = false;
  std::uint32_t value = 0;
  // Both positions stand at offset between the stretches.
  std::uint64_t offset = 0;
  while (offset < size) {
    std::uint64_t start = offset, end = size;
    ErrorCode error = platform.FindData(in, offset, &start, &end);
    if (error == errors.notSupported) {
      start = offset;
      end = size;
    } else if (error != 0) {
      return error;
    }
    start = std::max(start, offset);
    if (start >= end || start >= size) {
      // No data up to the end; a file that became shorter meanwhile ends where it now ends.
      size = std::min(start, size);
      break;
    }
    end = std::min(end, size);
    const std::uint64_t hole = start - offset;
    if (hole > 0) {
      if (ErrorCode e = platform.Seek(in, start)) return e;
      if (ErrorCode e = platform.Seek(out, start)) return e;
      offset = start;
    }
    if (inKernel) {
      error = platform.CopyInKernel(in, out, end - start);
      if (error == 0) {
        kernelWrote = true;
        offset = end;
        continue;
      }
      if (error != errors.notSupported && error != errors.crossDevice &&
          error != errors.invalidArgument) {
        return error;
      }
      // Nothing was written: this stretch and the rest go through the buffer.
      inKernel = false;
    }
    if (crc != nullptr && !kernelWrote) value = Crc32OfZeros(value, hole);
    while (offset < end) {
      if (platform.StopRequested()) return errors.interrupted;
      std::size_t got = 0;
      const std::size_t ask =
          static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBufferSize, end - offset));
      if (ErrorCode e = platform.Read(in, bufferData(), ask, &got)) return e;
      if (got == 0) break;  // the file became shorter: the copy ends with what it had
      if (ErrorCode e = platform.Write(out, bufferData(), got)) return e;
      if (crc != nullptr) value = Crc32(value, bufferData(), got);
      offset += got;
    }
    if (offset < end) {
      size = offset;
      break;
    }
  }
  if (offset != size) {
    // A hole at the end has no data to write: the size alone makes it.
    if (ErrorCode e = platform.SetSize(out, size)) return e;
    if (crc != nullptr && !kernelWrote && size > offset) {
      value = Crc32OfZeros(value, size - offset);
    }
    if (ErrorCode e = platform.Seek(in, size)) return e;
    if (ErrorCode e = platform.Seek(out, size)) return e;
  }
  if (kernelWrote) return 0;
  for (;;) {
    if (platform.StopRequested()) return errors.interrupted;
    std::size_t got = 0;
    if (ErrorCode error = platform.Read(in, bufferData(), kCopyBufferSize, &got)) return error;
    if (got == 0) break;
    if (ErrorCode error = platform.Write(out, bufferData(), got)) return error;
    if (crc != nullptr) value = Crc32(value, bufferData(), got);
  }
  if (crc != nullptr) {
    *crc = value;
    *crcTaken = true;
  }
  return 0;
}

// Fills the open temporary file out from in (with crc given: and takes the CRC of what it
// holds), starts its writeback, and gives it the source's mode and time. The handle stays open.
ErrorCode Fill(Platform& platform, Handle in, const FileInfo& source, Handle out,
               std::uint32_t* crc) {
  bool crcTaken = false;
  ErrorCode error = CopyData(platform, in, out, source.size, crc, &crcTaken);
  // The disk starts on the data at once: the read-back below, and the work on other files
  // until the sync, wait for it less. Its error, if any, comes again from the sync.
  if (error == 0) platform.StartWriteback(out);
  // What the kernel wrote is read back, before the file can take the target's name.
  if (error == 0 && crc != nullptr && !crcTaken) error = OpenFileCrc32(platform, out, crc);
  if (error == 0) error = platform.SetMode(out, source.mode & 01777);
  // The time comes last: writing the data would change it again.
  if (error == 0) error = platform.SetModifiedTime(out, source.modifiedNs);
  return error;
}

// Opens the temporary file for a target in dir: a nameless one where the file system has them
// (*temporary stays empty), a hidden named one otherwise.
ErrorCode OpenTemporary(Platform& platform, const std::string& dir, Handle* out,
                        std::string* temporary) {
  const Errors& errors = platform.errors();
  ErrorCode error = platform.CreateNamelessFile(dir, out);
  if (error != errors.notSupported && error != errors.invalidArgument &&
      error != errors.isDirectory) {
    return error;
  }
  return platform.CreateTemporaryFile(dir, out, temporary);
}

ErrorCode StartOpened(Platform& platform, Handle in, const std::string& dst, PendingCopy* pending,
                      std::uint32_t* crc) {
  FileInfo source;
  if (ErrorCode error = platform.StatHandle(in, &source)) return error;
  FileInfo existing;
  if (ErrorCode error = CheckTarget(platform, dst, &existing)) return error;
  if (existing.type != FileType::kNone && existing.device == source.device &&
      existing.inode == source.inode) {
    return platform.errors().invalidArgument;
  }
  PendingCopy copy;
  copy.target = dst;
  copy.directory = ParentDirectoryWithSeparator(dst);
  copy.size = source.size;
  if (ErrorCode error = OpenTemporary(platform, copy.directory, &copy.file, &copy.temporary)) {
    return error;
  }
  if (ErrorCode error = Fill(platform, in, source, copy.file, crc)) {
    AbandonCopy(platform, copy);
    return error;
  }
  *pending = std::move(copy);
  return 0;
}

}  // namespace

ErrorCode StartCopy(Platform& platform, const std::string& src, const std::string& dst,
                    PendingCopy* pending, std::uint32_t* placedCrc) {
  Handle in = kNoHandle;
  if (ErrorCode error = platform.OpenForReading(src, &in)) return error;
  // Taken into a local first: the caller's value changes only on success.
  std::uint32_t crc = 0;
  ErrorCode error = StartOpened(platform, in, dst, pending, placedCrc != nullptr ? &crc : nullptr);
  if (error == 0 && placedCrc != nullptr) *placedCrc = crc;
  platform.Close(in);  // read only: nothing can be lost here
  // A stop is no failure of this file: it ends the whole transfer, after the cleanup above.
  if (error == platform.errors().interrupted) throw StopException();
  return error;
}

ErrorCode FinishCopy(Platform& platform, PendingCopy& pending) {
  // The data reaches the disk before the file takes the target's name: after a power loss the
  // target is the old file or the complete new one.
  ErrorCode error = platform.SyncData(pending.file);
  if (error == 0 && pending.temporary.empty()) {
    error = platform.NameNamelessFile(pending.file, pending.directory, &pending.temporary);
  }
  // A delayed write error (a full disk on a network file system) shows only here.
  ErrorCode closed = platform.Close(pending.file);
  pending.file = kNoHandle;
  if (error == 0) error = closed;
  if (error == 0) error = platform.Rename(pending.temporary, pending.target);
  if (error != 0 && !pending.temporary.empty()) platform.RemoveFile(pending.temporary);
  pending.temporary.clear();
  return error;
}

void AbandonCopy(Platform& platform, PendingCopy& pending) {
  // A nameless file goes with its last handle; a named one is removed.
  if (pending.file != kNoHandle) platform.Close(pending.file);
  pending.file = kNoHandle;
  if (!pending.temporary.empty()) platform.RemoveFile(pending.temporary);
  pending.temporary.clear();
}

ErrorCode ReplaceByCopy(Platform& platform, const std::string& src, const std::string& dst,
                        std::uint32_t* placedCrc) {
  PendingCopy pending;
  if (ErrorCode error = StartCopy(platform, src, dst, &pending, placedCrc)) return error;
  return FinishCopy(platform, pending);
}

ErrorCode ReplaceByMove(Platform& platform, const std::string& src, const std::string& dst) {
  FileInfo existing;
  if (ErrorCode error = CheckTarget(platform, dst, &existing)) return error;
  return platform.Rename(src, dst);
}

void RemoveStaleTemporaryFiles(Platform& platform, const std::string& dir) {
  Handle handle = kNoHandle;
  if (platform.OpenDirectory(dir.empty() ? std::string(".") : dir, &handle) != 0) return;
  std::vector<std::string> stale;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    if (platform.ReadDirectory(handle, &entry, &atEnd) != 0 || atEnd) break;
    long owner = TemporaryFileOwner(entry.name);
    if (owner >= 0 && !platform.ProcessExists(owner)) stale.push_back(entry.name);
  }
  platform.CloseDirectory(handle);
  for (const std::string& name : stale) platform.RemoveFile(dir.empty() ? name : JoinPath(dir, name));
}

}  // namespace corvata
