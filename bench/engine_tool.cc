// The engine's steps as commands, for bench/engine.sh to time against find and cp:
//   engine_tool make-tree DIR FILES       FILES small files, 100 per directory, two levels deep
//   engine_tool make-big DIR COUNT MIB    COUNT files of MIB MiB each, of varied bytes
//   engine_tool list DIR                  ListFiles, the paths printed one a line (as find does)
//   engine_tool copy SRC DST              every file of SRC copied to its place below DST
//   engine_tool copy-verified SRC DST     the same, each placed file's CRC-32 taken before its
//                                         rename, as a verified alignment does; prints their sum
//   engine_tool transfer SRC DST          the alignment's transfer of every file of SRC, without
//                                         its pauses: each copy waits for the disk on the
//                                         finisher's thread while the next one is copied
//   engine_tool transfer-inline SRC DST   the same with each copy finished before the next
//   engine_tool transfer-verified SRC DST the transfer, without pauses, verified against SRC's
//                                         fgprint.txt as after a check: each CRC taken
//   engine_tool transfer-listed SRC DST   the same, and each copy compared with SRC's manifest
//                                         (read back and hashed before its rename)
//   engine_tool paused-verified SRC DST, paused-listed SRC DST: the same two with the pause
//                                         before each file that the program makes
//   engine_tool workers-fdatasync SRC DST, workers-syncfs SRC DST: every file copied on the
//                                         copy workers, each made durable by its own fdatasync,
//                                         or in batches by one syncfs before their renames and
//                                         one after
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "align/copy_workers.h"
#include "align/log_file.h"
#include "align/replace_file.h"
#include "align/selection.h"
#include "align/source_tree.h"
#include "align/transfer.h"
#include "align/program_copy_runners.h"
#include "bench/quiet_engine.h"
#include "fingerprint/fingerprint_file.h"
#include "fingerprint/tree_manifest.h"
#include "fs/list_files.h"
#include "fs/path_name.h"
#include "fs/path_text.h"
#include "fs/text_file.h"
#include "platform/forwarding_platform.h"
#include "platform/platform.h"
#include "testing/inline_copy_runner.h"

namespace corvata {
namespace {

int Fail(Platform& platform, const std::string& what, ErrorCode error) {
  platform.Print(Stream::kError, what + ": " + platform.DescribeError(error) + "\n");
  return 1;
}

ErrorCode WriteWhole(Platform& platform, const std::string& path, const std::string& data,
                     std::size_t repeat) {
  Handle file = kNoHandle;
  if (ErrorCode error = platform.OpenForWriting(path, &file)) return error;
  ErrorCode error = 0;
  for (std::size_t i = 0; i < repeat && error == 0; ++i) {
    error = platform.Write(file, data.data(), data.size());
  }
  ErrorCode closed = platform.Close(file);
  return error != 0 ? error : closed;
}

int MakeTree(Platform& platform, const std::string& dir, long files) {
  PathName::MakeDirectoryTree(platform, dir);
  for (long i = 0; i < files; ++i) {
    std::string leaf = dir + "/d" + std::to_string(i / 1000) + "/e" + std::to_string(i / 100 % 10);
    if (i % 100 == 0) PathName::MakeDirectoryTree(platform, leaf);
    std::string path = leaf + "/f" + std::to_string(i % 100) + ".txt";
    if (ErrorCode error = WriteWhole(platform, path, "file " + std::to_string(i) + "\n", 1)) {
      return Fail(platform, path, error);
    }
  }
  return 0;
}

int MakeBig(Platform& platform, const std::string& dir, long count, long mib) {
  PathName::MakeDirectoryTree(platform, dir);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (long i = 0; i < count; ++i) {
    // A different MiB for every file, so that no layer can share or compress them.
    std::string block(std::size_t{1} << 20, '\0');
    for (std::size_t j = 0; j + 8 <= block.size(); j += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      for (int k = 0; k < 8; ++k) block[j + k] = static_cast<char>(state >> (8 * k));
    }
    std::string path = dir + "/big" + std::to_string(i) + ".bin";
    if (ErrorCode error = WriteWhole(platform, path, block, static_cast<std::size_t>(mib))) {
      return Fail(platform, path, error);
    }
  }
  return 0;
}

int List(Platform& platform, const std::string& dir) {
  std::vector<std::string> files;
  ListFiles(platform, dir, files, true);
  std::string out;
  for (const std::string& file : files) {
    out += file;
    out += '\n';
  }
  platform.Print(Stream::kOutput, out);
  return 0;
}

int Copy(Platform& platform, const std::string& src, const std::string& dst, bool verified) {
  std::vector<std::string> files;
  ListFiles(platform, src, files, true);
  const std::string root = FullPathName(platform, src);
  const std::string targetRoot = FullPathName(platform, dst);
  std::uint32_t sum = 0;
  for (const std::string& file : files) {
    const std::string target = targetRoot + file.substr(root.size());
    PathName name(target);
    if (!name.DirectoryExists(platform)) {
      PathName::MakeDirectoryTree(platform, name.DirectoryPart());
    }
    std::uint32_t crc = 0;
    if (ErrorCode error = ReplaceByCopy(platform, file, target, verified ? &crc : nullptr)) {
      return Fail(platform, target, error);
    }
    sum ^= crc;
  }
  if (verified) platform.Print(Stream::kOutput, std::to_string(sum) + "\n");
  return 0;
}

// The platform whose file syncs are left to one sync of the whole file system.
class NoFileSync : public ForwardingPlatform {
 public:
  NoFileSync() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode SyncData(Handle) override { return 0; }
};

// Every file of src copied to its place below dst on the copy workers, the directories made
// first on this thread. With fileSyncs, each worker makes its copy durable (fdatasync) and names
// it; otherwise the copies are written a batch at a time, the batch made durable by one syncfs,
// renamed, and the renames made durable by one more.
int CopyOnWorkers(const std::string& src, const std::string& dst, bool fileSyncs) {
  Platform& platform = SystemPlatform();
  NoFileSync noFileSync;
  std::vector<std::string> files;
  ListFiles(platform, src, files, true);
  const std::string root = FullPathName(platform, src);
  const std::string targetRoot = FullPathName(platform, dst);
  std::vector<std::string> targets;
  for (const std::string& file : files) {
    targets.push_back(targetRoot + file.substr(root.size()));
    PathName name(targets.back());
    if (!name.DirectoryExists(platform)) {
      PathName::MakeDirectoryTree(platform, name.DirectoryPart());
    }
  }
  CopyWorkers workers(CopyWorkers::WorkerCount(platform));
  std::vector<ErrorCode> errors(files.size(), 0);
  std::vector<PendingCopy> pending(files.size());
  // A batch's files stay open until its renames: well below the usual limit of descriptors.
  constexpr std::size_t kBatch = 128;
  for (std::size_t first = 0; first < files.size(); first += kBatch) {
    const std::size_t end = std::min(files.size(), first + kBatch);
    for (std::size_t i = first; i < end; ++i) {
      while (!workers.HasRoom()) workers.TakeDone(std::chrono::milliseconds(50));
      workers.Submit(i, [&, i] {
        if (fileSyncs) {
          errors[i] = ReplaceByCopy(platform, files[i], targets[i]);
        } else {
          errors[i] = StartCopy(noFileSync, files[i], targets[i], &pending[i]);
        }
      });
    }
    workers.Drain();
    if (fileSyncs) continue;
    // Any file on the target's file system names it for syncfs.
    Handle handle = kNoHandle;
    std::string marker;
    if (ErrorCode error = platform.CreateTemporaryFile(targetRoot, &handle, &marker)) {
      return Fail(platform, targetRoot, error);
    }
    File any(platform, handle);
    if (ErrorCode error = platform.SyncFileSystem(any.get())) return Fail(platform, dst, error);
    for (std::size_t i = first; i < end; ++i) {
      if (errors[i] == 0) errors[i] = pending[i].Finish();
    }
    ErrorCode error = platform.SyncFileSystem(any.get());
    any.Close();
    platform.RemoveFile(marker);
    if (error != 0) return Fail(platform, dst, error);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (errors[i] != 0) return Fail(platform, targets[i], errors[i]);
  }
  return 0;
}

// verified: against SRC's fingerprint file; listed: against its manifest too.
int TransferTree(const std::string& src, const std::string& dst, bool overlap,
                 bool verified = false, bool listed = false, bool paused = false) {
  NoPause noPause;
  Platform& platform = paused ? SystemPlatform() : static_cast<Platform&>(noPause);
  AlignmentOptions options;
  options.sourceDir = src;
  options.targetDir = dst;
  std::vector<std::string> files;
  ListFiles(platform, src, files, true);
  LogFile closedLog;
  DirectorySource source(platform, src);
  const AlignmentJob job(options, source, FullPathName(platform, dst));
  const AlignedList list = SelectPairs(platform, job, true, PathList::Of(files)).pairs;
  QuietProgress progress;
  std::optional<std::uint32_t> fingerprint;
  if (verified) {
    fingerprint = ParseFingerprintNumber(ReadFirstLine(platform, FingerprintFilePath(src)).text);
    if (!fingerprint) return Fail(platform, FingerprintFilePath(src), platform.errors().notFound);
  }
  Manifest manifest;
  if (listed) {
    if (std::string problem = ReadManifestFile(platform, src, &manifest); !problem.empty()) {
      platform.Print(Stream::kError, problem + "\n");
      return 1;
    }
  }
  // overlap: the copies are finished while the next is written, as the program does; else each
  // is made whole before the next begins.
  const std::unique_ptr<CopyRunner> runner =
      overlap ? MakeCopyRunner(platform, options.pauseBeforeEachFile, listed)
              : testing::InlineCopyRunners(platform, options.pauseBeforeEachFile, listed);
  TransferResult result = corvata::Transfer(platform, closedLog, progress, job, runner.get(),
                                            {fingerprint, nullptr, listed ? &manifest : nullptr})
                              .Run(list);
  if (verified && result.placedFingerprint != *fingerprint) return 1;
  return result.notAligned == 0 && result.differing == 0 ? 0 : 1;
}

}  // namespace
}  // namespace corvata

int main(int argc, char** argv) {
  using namespace corvata;
  Platform& platform = SystemPlatform();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "make-tree") {
    return MakeTree(platform, args[1], std::atol(args[2].c_str()));
  }
  if (args.size() == 4 && args[0] == "make-big") {
    return MakeBig(platform, args[1], std::atol(args[2].c_str()), std::atol(args[3].c_str()));
  }
  if (args.size() == 2 && args[0] == "list") return List(platform, args[1]);
  if (args.size() == 3 && args[0] == "copy") return Copy(platform, args[1], args[2], false);
  if (args.size() == 3 && args[0] == "copy-verified") {
    return Copy(platform, args[1], args[2], true);
  }
  if (args.size() == 3 && args[0] == "transfer") return TransferTree(args[1], args[2], true);
  if (args.size() == 3 && args[0] == "transfer-inline")
    return TransferTree(args[1], args[2], false);
  if (args.size() == 3 && args[0] == "transfer-verified") {
    return TransferTree(args[1], args[2], true, true);
  }
  if (args.size() == 3 && args[0] == "transfer-listed") {
    return TransferTree(args[1], args[2], true, true, true);
  }
  if (args.size() == 3 && args[0] == "paused-verified") {
    return TransferTree(args[1], args[2], true, true, false, true);
  }
  if (args.size() == 3 && args[0] == "paused-listed") {
    return TransferTree(args[1], args[2], true, true, true, true);
  }
  if (args.size() == 3 && args[0] == "workers-fdatasync") {
    return CopyOnWorkers(args[1], args[2], true);
  }
  if (args.size() == 3 && args[0] == "workers-syncfs")
    return CopyOnWorkers(args[1], args[2], false);
  std::fputs(
      "usage: engine_tool make-tree DIR FILES | make-big DIR COUNT MIB | list DIR |"
      " copy SRC DST | copy-verified SRC DST | transfer SRC DST | transfer-inline SRC DST |"
      " transfer-verified SRC DST | transfer-listed SRC DST | paused-verified SRC DST |"
      " paused-listed SRC DST | workers-fdatasync SRC DST | workers-syncfs SRC DST\n",
      stderr);
  return 2;
}
