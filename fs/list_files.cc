#include "fs/list_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "fs/path_text.h"
#include "platform/directory.h"
#include "platform/temporary_name.h"

namespace corvata {
namespace {

struct DirectoryId {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const DirectoryId&) const = default;
};

class Walker {
 public:
  Walker(Platform& platform, const ListedFile& listed, bool recurse, Links links,
         const std::string& keepOut, std::vector<std::string>* irregular)
      : platform_(platform),
        listed_(listed),
        recurse_(recurse),
        links_(links),
        keepOut_(keepOut),
        irregular_(irregular) {
    FileInfo info;
    if (!keepOut_.empty() && platform_.Stat(keepOut_, true, &info) == 0 &&
        info.type == FileType::kDirectory) {
      keepOutId_ = DirectoryId{info.device, info.inode};
    }
  }

  // Lists the open directory dir, whose full path is path, and closes it.
  void Walk(Directory dir, const std::string& path) {
    if (!Enter(dir, path)) return;
    for (;;) {
      DirEntry entry;
      bool atEnd = false;
      // An error part-way ends this directory with what it gave so far.
      if (ErrorCode error = platform_.ReadDirectory(dir.get(), &entry, &atEnd)) {
        failures_.push_back({path, error});
        break;
      }
      if (atEnd) break;
      if (IsProgramEntryName(entry.name)) continue;  // of no tree: never copied nor counted
      bool isLink = false;
      const FileType type = TypeOf(dir, entry, &isLink);
      if (type == FileType::kDirectory) {
        if (!recurse_) continue;
        const std::string subPath = JoinPath(path, entry.name);
        Directory sub;
        if (ErrorCode refused = isLink ? CheckLink(subPath) : 0) {
          failures_.push_back({subPath, refused});
        } else if (ErrorCode error = dir.OpenAt(entry.name, &sub)) {
          failures_.push_back({subPath, error});
        } else {
          Walk(std::move(sub), subPath);
        }
      } else if (type == FileType::kRegular) {
        listed_(JoinPath(path, entry.name));
      } else if (irregular_ != nullptr) {
        irregular_->push_back(JoinPath(path, entry.name));
      }
    }
    open_.pop_back();
  }

  // True when the open directory dir, at path, is to be listed now: it can be looked at, is not
  // the one kept out and is not being listed already. It is then among those being listed.
  bool Enter(Directory& dir, const std::string& path) {
    FileInfo self;
    if (ErrorCode error = platform_.StatDirectory(dir.get(), &self)) {
      failures_.push_back({path, error});
      return false;
    }
    // The directory kept out may also be reached by another name (a mount, a link higher up).
    if (keepOutId_ && *keepOutId_ == DirectoryId{self.device, self.inode}) {
      failures_.push_back({path, platform_.errors().loop});
      return false;
    }
    // A loop through a link is no failure: the directory is being listed already.
    if (std::find(open_.begin(), open_.end(), DirectoryId{self.device, self.inode}) !=
        open_.end()) {
      return false;
    }
    open_.push_back({self.device, self.inode});
    return true;
  }

  // What entry of dir is to the tree, looked at only where the directory does not say enough;
  // *isLink tells whether it is a link itself.
  FileType TypeOf(Directory& dir, const DirEntry& entry, bool* isLink) {
    FileType type = entry.type;
    *isLink = type == FileType::kSymlink;
    if (type == FileType::kNone && (links_ == Links::kAsEntries || !keepOut_.empty())) {
      FileInfo info;
      // An entry that cannot be examined is taken for a file, as a dangling link is below.
      type = platform_.StatAt(dir.get(), entry.name, false, &info) == 0 ? info.type
                                                                        : FileType::kRegular;
      *isLink = type == FileType::kSymlink;
    }
    if (type == FileType::kSymlink && links_ == Links::kAsEntries) return FileType::kRegular;
    if (type == FileType::kNone || type == FileType::kSymlink) {
      FileInfo info;
      // A link that leads nowhere is a file as far as the tree is concerned.
      type = platform_.StatAt(dir.get(), entry.name, true, &info) == 0 ? info.type
                                                                       : FileType::kRegular;
    }
    return type;
  }

  std::vector<ListingFailure> TakeFailures() { return std::move(failures_); }

 private:
  // 0 when the link to a directory at path may be walked; errors().loop when it leads to the
  // directory kept out, into it or above it (walked, it would list the tree that the caller
  // writes, or the tree that holds it); the error of its resolution when that cannot be told.
  ErrorCode CheckLink(const std::string& path) {
    if (keepOut_.empty()) return 0;
    std::string resolved;
    if (ErrorCode error = platform_.ResolvePath(path, &resolved)) return error;
    if (NestingOf(resolved, keepOut_) != Nesting::kApart ||
        NestingOf(keepOut_, resolved) != Nesting::kApart) {
      return platform_.errors().loop;
    }
    return 0;
  }

  Platform& platform_;
  const ListedFile& listed_;
  bool recurse_;
  Links links_;
  const std::string keepOut_;
  std::vector<std::string>* irregular_;   // may be null
  std::optional<DirectoryId> keepOutId_;  // when keepOut exists
  std::vector<ListingFailure> failures_;
  std::vector<DirectoryId> open_;  // the directories of the current walk, outermost first
};

}  // namespace

std::vector<ListingFailure> ListFiles(Platform& platform, std::string dir,
                                      std::vector<std::string>& list, bool recurse, Links links,
                                      const std::string& keepOut,
                                      std::vector<std::string>* irregular) {
  const ListedFile append = [&list](std::string&& path) { list.push_back(std::move(path)); };
  return ListFiles(platform, std::move(dir), append, recurse, links, keepOut, irregular);
}

std::vector<ListingFailure> ListFiles(Platform& platform, std::string dir, const ListedFile& listed,
                                      bool recurse, Links links, const std::string& keepOut,
                                      std::vector<std::string>* irregular) {
  std::string root = FullPathName(platform, dir);
  // No directory to resolve it against (an empty text, a current directory that is gone).
  if (root.empty()) return {{std::move(dir), platform.errors().notFound}};
  Directory handle;
  if (ErrorCode error = Directory::Open(platform, root, &handle)) return {{root, error}};
  Walker walker(platform, listed, recurse, links, keepOut, irregular);
  walker.Walk(std::move(handle), root);
  return walker.TakeFailures();
}

}  // namespace corvata
