#include "align/replace_file.h"

#include <memory>

#include "fs/path_syntax.h"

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

// The directory a temporary file for dst goes into, its trailing separator kept; empty for a
// bare name, which lies in the current directory.
std::string DirectoryOf(const std::string& dst) {
  std::size_t cut = dst.find_last_of(NativeSyntax().separators);
  return cut == std::string::npos ? std::string() : dst.substr(0, cut + 1);
}

ErrorCode CopyData(Platform& platform, Handle in, Handle out, std::uint64_t size) {
  const Errors& errors = platform.errors();
  // A size of 0 may be a file that does not know its size (as in /proc); the loop copies
  // whatever it gives.
  if (size > 0) {
    ErrorCode error = platform.CopyInKernel(in, out, size);
    if (error != errors.notSupported && error != errors.crossDevice &&
        error != errors.invalidArgument) {
      return error;
    }
  }
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBufferSize);
  for (;;) {
    std::size_t got = 0;
    if (ErrorCode error = platform.Read(in, buffer.get(), kCopyBufferSize, &got)) return error;
    if (got == 0) return 0;
    if (ErrorCode error = platform.Write(out, buffer.get(), got)) return error;
  }
}

// Fills the open temporary file out from in and closes it; the handle is gone afterwards
// whatever the result.
ErrorCode FillAndClose(Platform& platform, Handle in, const FileInfo& source, Handle out) {
  ErrorCode error = CopyData(platform, in, out, source.size);
  if (error == 0) error = platform.SetMode(out, source.mode & 01777);
  // The time comes last: writing the data would change it again.
  if (error == 0) error = platform.SetModifiedTime(out, source.modifiedNs);
  // A delayed write error (a full disk on a network file system) shows only here.
  ErrorCode closed = platform.Close(out);
  return error != 0 ? error : closed;
}

ErrorCode CopyOpened(Platform& platform, Handle in, const std::string& dst) {
  FileInfo source;
  if (ErrorCode error = platform.StatHandle(in, &source)) return error;
  FileInfo existing;
  if (ErrorCode error = CheckTarget(platform, dst, &existing)) return error;
  if (existing.type != FileType::kNone && existing.device == source.device &&
      existing.inode == source.inode) {
    return platform.errors().invalidArgument;
  }
  Handle out = kNoHandle;
  std::string temporary;
  if (ErrorCode error = platform.CreateTemporaryFile(DirectoryOf(dst), &out, &temporary)) {
    return error;
  }
  ErrorCode error = FillAndClose(platform, in, source, out);
  if (error == 0) error = platform.Rename(temporary, dst);
  if (error != 0) platform.RemoveFile(temporary);
  return error;
}

}  // namespace

ErrorCode ReplaceByCopy(Platform& platform, const std::string& src, const std::string& dst) {
  Handle in = kNoHandle;
  if (ErrorCode error = platform.OpenForReading(src, &in)) return error;
  ErrorCode error = CopyOpened(platform, in, dst);
  platform.Close(in);  // read only: nothing can be lost here
  return error;
}

ErrorCode ReplaceByMove(Platform& platform, const std::string& src, const std::string& dst) {
  FileInfo existing;
  if (ErrorCode error = CheckTarget(platform, dst, &existing)) return error;
  return platform.Rename(src, dst);
}

}  // namespace corvata
