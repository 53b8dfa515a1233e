#include "fs/list_files.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "fs/path_text.h"

namespace corvata {
namespace {

struct DirectoryId {
  std::uint64_t device;
  std::uint64_t inode;
  bool operator==(const DirectoryId&) const = default;
};

class Walker {
 public:
  Walker(Platform& platform, std::vector<std::string>& list, bool recurse)
      : platform_(platform), list_(list), recurse_(recurse) {}

  // Lists the open directory dir, whose full path is path, and closes it.
  void Walk(Handle dir, const std::string& path) {
    FileInfo self;
    if (platform_.StatDirectory(dir, &self) != 0 ||
        std::find(open_.begin(), open_.end(), DirectoryId{self.device, self.inode}) !=
            open_.end()) {
      platform_.CloseDirectory(dir);
      return;
    }
    open_.push_back({self.device, self.inode});
    for (;;) {
      DirEntry entry;
      bool atEnd = false;
      // An error part-way ends this directory with what it gave so far.
      if (platform_.ReadDirectory(dir, &entry, &atEnd) != 0 || atEnd) break;
      FileType type = entry.type;
      if (type == FileType::kNone || type == FileType::kSymlink) {
        FileInfo info;
        // A link that leads nowhere is a file as far as the tree is concerned.
        type = platform_.StatAt(dir, entry.name, true, &info) == 0 ? info.type
                                                                   : FileType::kRegular;
      }
      if (type == FileType::kDirectory) {
        if (!recurse_) continue;
        Handle sub = kNoHandle;
        if (platform_.OpenDirectoryAt(dir, entry.name, &sub) == 0) {
          Walk(sub, JoinPath(path, entry.name));
        }
      } else if (type == FileType::kRegular) {
        list_.push_back(JoinPath(path, entry.name));
      }
    }
    open_.pop_back();
    platform_.CloseDirectory(dir);
  }

 private:
  Platform& platform_;
  std::vector<std::string>& list_;
  bool recurse_;
  std::vector<DirectoryId> open_;  // the directories of the current walk, outermost first
};

}  // namespace

void ListFiles(Platform& platform, std::string dir, std::vector<std::string>& list,
               bool recurse) {
  std::string root = FullPathName(platform, dir);
  if (root.empty()) return;
  Handle handle = kNoHandle;
  if (platform.OpenDirectory(root, &handle) != 0) return;
  Walker(platform, list, recurse).Walk(handle, root);
}

}  // namespace corvata
