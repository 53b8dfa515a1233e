// Putting one file in the place of another, the way the transfer needs it: a target is at every
// moment either its old self or the complete new file, never a mixture.
#ifndef CORVATA_ALIGN_REPLACE_FILE_H_
#define CORVATA_ALIGN_REPLACE_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/aligned_buffer.h"
#include "fingerprint/file_digest.h"
#include "fingerprint/file_hash.h"
#include "platform/file.h"
#include "platform/platform.h"

namespace corvata {

// Replaces dst by a copy of src (contents, mode less set-id bits, modification time), written
// to a temporary file beside dst, made durable and renamed over it; a link at dst is replaced,
// never written through; the caller syncs the directory. 0, or the error with dst as it was and
// nothing left: accessDenied (dst read-only), isDirectory, invalidArgument (dst is src's own
// entry), else the failed step's. A stop request throws StopException(). placedCrc receives the
// CRC-32 of the bytes placed, taken on the way or read back, so a kernel fast path is checked.
ErrorCode ReplaceByCopy(Platform& platform, const std::string& src, const std::string& dst,
                        std::uint32_t* placedCrc = nullptr);

// A copy half done: its data written under a temporary name (or none yet) in the target's
// directory, with the source's mode and time, on its way to the disk; not yet in the target's
// place. Move-only. Destroying one that is still pending abandons it: dst as it was, nothing
// left. A default-constructed one holds nothing.
class PendingCopy {
 public:
  PendingCopy() = default;
  PendingCopy(PendingCopy&& other) noexcept;
  PendingCopy& operator=(PendingCopy&& other) noexcept;  // abandons the copy this one held
  ~PendingCopy() { Abandon(); }

  // Waits for the data to reach the disk, names the file and renames it over the target (a
  // nameless file whose target was missing when the copy started takes the target's name
  // directly, Platform::LinkNamelessFile): 0, or the error, with the target as it was and no
  // temporary file left. Requires a copy that
  // StartCopy filled; nothing is pending afterwards, and it is not called again. dataDurable:
  // the caller made the data durable already (Platform::SyncFileSystem), there is no wait.
  ErrorCode Finish(bool dataDurable = false);
  // Finish but for the rename: waits for the data to reach the disk and leaves the file under
  // its hidden temporary name in the target's directory, closed, with *staged that name's path
  // (named there for a nameless file). The caller syncs the directory, then renames the file
  // into place or removes it. On an error nothing is left. Nothing is pending afterwards.
  // dataDurable: the caller makes the data durable later (Platform::SyncFileSystem), before it
  // relies on it; there is no wait here.
  ErrorCode Stage(std::string* staged, bool dataDurable = false);
  // The temporary file, open: a handle on the target's file system.
  Handle handle() const { return file_.get(); }
  // The size of the source when the copy started.
  std::uint64_t size() const { return size_; }
  // True when the copy was given a mode without the owner's write bit (the source's): the
  // target is read-only once Finish has named it.
  bool readOnly() const { return (mode_ & 0200) == 0; }
  // The hash and size of what the copy wrote, read back from its temporary file: what the
  // target holds once Finish has named it. Requires a copy that StartCopy filled.
  ErrorCode HashWritten(FileHash* hash, std::uint64_t* size) const;
  // Its hash, size and CRC in one reading back, through block.
  ErrorCode DigestWritten(AlignedBuffer& block, FileDigest* digest) const;

 private:
  friend ErrorCode StartCopy(Platform&, const std::string&, const std::string&, PendingCopy*,
                             std::uint32_t*);
  friend ErrorCode StartCopyOfBytes(Platform&, const std::string&, std::string_view,
                                    const std::string&, PendingCopy*, std::uint32_t*);
  void Abandon();
  // The checks both ways of starting a copy make, then the temporary file opened in *copy for
  // src (whose information is source) to take dst's place with size bytes.
  static ErrorCode Begin(Platform& platform, const std::string& src, const FileInfo& source,
                         const std::string& dst, std::uint64_t size, PendingCopy* copy);

  File file_;              // the temporary file, open
  std::string directory_;  // its directory, trailing separator kept
  std::string temporary_;  // its name there; empty while it has none (a nameless file)
  std::string target_;
  std::uint64_t size_ = 0;
  bool targetMissing_ = false;  // when the copy started: a nameless file can take its name at once
  std::uint32_t mode_ = 0;      // the permission bits given to the file
};

// The first half of ReplaceByCopy, for a caller that lets the disk catch up while it goes on:
// makes every check and writes the data (with placedCrc given, takes its CRC the same way) and
// returns 0 with *pending holding the copy (what it held before is abandoned), or the error,
// with dst as it was and nothing left; a stop request throws StopException() the same way.
// PendingCopy::Finish is the second half.
ErrorCode StartCopy(Platform& platform, const std::string& src, const std::string& dst,
                    PendingCopy* pending, std::uint32_t* placedCrc = nullptr);

// StartCopy of a file the caller has read already, from its bytes: src gives only the mode and
// time (it is not opened), so that the copy is the very file that was read, and the source is
// read once. The same checks, errors and *placedCrc (of bytes).
ErrorCode StartCopyOfBytes(Platform& platform, const std::string& src, std::string_view bytes,
                           const std::string& dst, PendingCopy* pending,
                           std::uint32_t* placedCrc = nullptr);

// True when paths a and b name one and the same directory entry, reached two ways (through a
// link to a directory, say): nothing can be copied or moved from one to the other, and removing
// either name would lose the file. Two names of one file (hard links) are two entries: false.
bool IsSameEntry(Platform& platform, const std::string& a, const std::string& b);

// Moves src to dst by renaming it, replacing a file at dst; where dst is another name of src (a
// hard link), the file is there already and src's name is removed. Returns 0, or the error, in
// which case both are as they were:
//   accessDenied     dst exists and is read-only (checked here, as for a copy);
//   isDirectory      dst is a directory;
//   crossDevice      src and dst lie on different file systems (nothing is copied);
//   invalidArgument  dst is src's own entry (IsSameEntry);
//   otherwise the error of the rename (or of the removal).
ErrorCode ReplaceByMove(Platform& platform, const std::string& src, const std::string& dst);

// Removes from directory dir the temporary files that a copy left when its process was killed:
// the names of exactly CreateTemporaryFile's form that this machine (HostName) made for a
// process that no longer runs here. A running process's files, another machine's and every other
// name are left alone. Errors are ignored: a leftover costs only space.
void RemoveStaleTemporaryFiles(Platform& platform, const std::string& dir);

// RemoveStaleTemporaryFiles in every directory below root (root too), no link followed: what a
// killed run staged goes even from directories no later run writes to.
void RemoveStaleTemporaryFilesBelow(Platform& platform, const std::string& root);

}  // namespace corvata

#endif  // CORVATA_ALIGN_REPLACE_FILE_H_
